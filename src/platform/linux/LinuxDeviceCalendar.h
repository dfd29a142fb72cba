#pragma once

#include "platform/DeviceCalendar.h"

namespace quellarion::platform {

// The system clock, the process's local zone (TZ or /etc/localtime) and the
// first weekday of the environment's LC_TIME locale.
class LinuxDeviceCalendar final : public DeviceCalendar {
  public:
    Instant now() const override;
    std::chrono::seconds zoneOffset(Instant at) const override;
    std::string zoneIdentifier() const override;
    int firstWeekday() const override;
};

}  // namespace quellarion::platform
