#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DeviceCalendar.h"

namespace quellarion::platform {

// A calendar whose time, zone and week start a test sets. Unless set otherwise
// it is Tuesday 2026-01-06, 10:59:00 at GMT-5 (15:59:00 UTC), in a week that
// starts on Monday. With a clock, "now" moves on as that clock moves.
class FakeDeviceCalendar final : public DeviceCalendar {
  public:
    static constexpr std::chrono::seconds kDefaultOffset{-5 * 3600};

    FakeDeviceCalendar();
    explicit FakeDeviceCalendar(std::shared_ptr<Clock> clock);

    Instant now() const override;
    std::chrono::seconds zoneOffset(Instant at) const override;
    std::string zoneIdentifier() const override;
    int firstWeekday() const override;

    void setNow(Instant now);
    // Sets "now" from a wall time in the zone's offset of that moment.
    void setLocalNow(std::chrono::sys_days day, std::chrono::seconds timeOfDay);
    void setZoneOffset(std::chrono::seconds offset);
    // From `at` on, the zone's offset is offsetAfter (a daylight-saving change).
    void setTransition(Instant at, std::chrono::seconds offsetAfter);
    void setZoneIdentifier(std::string identifier);
    void setFirstWeekday(int weekday);

  private:
    struct Transition {
        Instant at;
        std::chrono::seconds offsetAfter;
    };
    // The kit's thread may read while a test sets.
    mutable std::mutex m_mutex;
    std::shared_ptr<Clock> m_clock;
    Instant m_now;
    std::chrono::steady_clock::time_point m_clockMark{};
    std::chrono::seconds m_offset = kDefaultOffset;
    std::optional<Transition> m_transition;
    std::string m_identifier = "America/Bogota";
    int m_firstWeekday = 2;
};

}  // namespace quellarion::platform
