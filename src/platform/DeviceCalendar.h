#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quellarion::platform {

class Runtime;
class Clock;

// The host device's own wall clock and calendar: what time it is, the device's time
// zone and the first day of its calendar week. Everything in the kit that reads
// "now" or the device zone goes through this layer, so that tests can pin them.
class DeviceCalendar {
  public:
    using Instant = std::chrono::system_clock::time_point;

    // The layer of a new runtime: the system's clock and zone on Linux, a
    // settable fake in the simulated runtime.
    static std::shared_ptr<DeviceCalendar> makeDefault(Runtime& rt);

    virtual ~DeviceCalendar() = default;

    virtual Instant now() const = 0;
    // The device zone's offset from GMT at an instant, positive east, daylight
    // saving included.
    virtual std::chrono::seconds zoneOffset(Instant at) const = 0;
    // The device zone's identifier ("Europe/Paris").
    virtual std::string zoneIdentifier() const = 0;
    // The first day of the device calendar's week: 1 Sunday, 2 Monday ... 7 Saturday.
    virtual int firstWeekday() const = 0;
};

}  // namespace quellarion::platform
