#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/DeviceCalendar.h"

namespace quellarion {

// An instant: seconds since 1970-01-01 00:00 UTC with sub-second precision.
using Instant = platform::DeviceCalendar::Instant;

// Seconds since 1970-01-01 00:00 UTC as a floating-point number.
double secondsSince1970(Instant instant);
// The instant of a number of seconds since 1970; nothing for a NaN, an infinity
// or a number too large to be an instant of the kit's calendar (year 1700-2240).
std::optional<Instant> instantFromSecondsSince1970(double seconds);

// The zone of a calendar: a fixed offset east of GMT without daylight saving
// (the robot's), or the device's own zone.
class RobotTimeZone {
  public:
    // The largest offset the kit forms a zone from: 18 hours either side of GMT.
    static constexpr std::chrono::seconds kMaxOffset{18 * 3600};

    // A fixed-offset zone; nothing when the offset is beyond 18 hours.
    static std::optional<RobotTimeZone> fixed(std::chrono::seconds secondsEast);
    static RobotTimeZone device(std::shared_ptr<const platform::DeviceCalendar> calendar);

    bool isFixed() const { return !m_device; }
    // The offset from GMT at an instant, positive east.
    std::chrono::seconds offset(Instant at) const;
    // "GMT+0200" for a fixed zone, the device zone's identifier otherwise.
    std::string identifier() const;

    // The instant of a wall time: the first one when it occurs twice, the next
    // existing time when it does not occur (a daylight-saving gap).
    Instant instant(std::chrono::sys_seconds wallTime) const;

  private:
    RobotTimeZone(std::chrono::seconds fixedOffset,
                  std::shared_ptr<const platform::DeviceCalendar> device)
        : m_fixedOffset(fixedOffset), m_device(std::move(device)) {}

    std::chrono::seconds m_fixedOffset{0};
    std::shared_ptr<const platform::DeviceCalendar> m_device;
};

// The Gregorian calendar of one zone.
class RobotCalendar {
  public:
    struct Components {
        int year = 0;
        int month = 0;
        int day = 0;
        int hour = 0;
        int minute = 0;
        int second = 0;
        int weekday = 0;  // 1 Sunday ... 7 Saturday
    };

    explicit RobotCalendar(RobotTimeZone zone) : m_zone(std::move(zone)) {}

    const RobotTimeZone& timeZone() const { return m_zone; }
    void setTimeZone(RobotTimeZone zone) { m_zone = std::move(zone); }

    // The components of an instant in this calendar's zone; nothing outside the
    // kit's calendar range.
    std::optional<Components> components(Instant instant) const;
    // The instant of a date and time of day in this zone; nothing when a field is
    // out of range (month 1-12, a day of that month, hour 0-23, minute and second
    // 0-59) or the result lies outside the kit's calendar range.
    std::optional<Instant> date(int year, int month, int day, int hour, int minute,
                                int second) const;
    // The same calendar day as instant, at hour:minute:second.
    std::optional<Instant> dateBySetting(int hour, int minute, int second, Instant of) const;

  private:
    RobotTimeZone m_zone;
};

}  // namespace quellarion
