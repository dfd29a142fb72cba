#pragma once

#include <memory>
#include <optional>

#include "model/time/RobotCalendar.h"

namespace quellarion {

// A time on the pool's wall clock: an instant with a calendar in the robot's
// zone (a fixed offset the power supply reports), or in the device's zone while
// no robot zone is known. Weekdays run 1 Sunday ... 7 Saturday. Shared by reference.
class RobotDate {
    struct Passkey {};

  public:
    static constexpr double k_24Hours = 86400.0;

    // The current time in robot terms.
    static std::shared_ptr<RobotDate> make();
    // A given instant in robot terms; nothing for an absent instant.
    static std::shared_ptr<RobotDate> make(std::optional<Instant> date);
    // The next occurrence of a weekly slot: weekday day (1-7; 8 is the first
    // Sunday after today), hours 0-23 and minutes 0-59 (outside: 0).
    static std::shared_ptr<RobotDate> make(int day, int hours, int minutes);
    // The start of a delayed cleaning: today at startHours:startMinutes when that
    // time of day is not yet past, else tomorrow. Hours outside 0-23 or minutes
    // outside 0-59 give no such time: the date stays the current time.
    static std::shared_ptr<RobotDate> makeDelayStart(int startHours, int startMinutes);

    explicit RobotDate(Passkey);

    const std::optional<Instant>& value() const { return m_value; }
    const RobotCalendar& calendar() const { return m_calendar; }
    // The zone in use; absent until the first zone setup.
    const std::optional<RobotTimeZone>& timeZone() const { return m_timeZone; }

    // Zone setup from the robot's current offset, then d re-expressed through
    // the calendar (whole seconds in the robot zone, unchanged in the device zone).
    std::optional<Instant> initialize(Instant fromDate);
    // Moves value to the target weekday of the week position (day, hours, minutes)
    // and returns it: later this week, or in the following week.
    std::optional<Instant> getDate(int fromDay, int hours, int minutes);
    // Whether (day, hour, minute) comes strictly after value's weekday, hour and
    // minute, read in the calendar.
    bool isNewDateBigger(int day, int hour, int minute) const;

    // Weekday (1-7), hour and minute of value in the calendar; absent without value.
    std::optional<int> weekday() const;
    std::optional<int> hour() const;
    std::optional<int> minute() const;

    // Equal instants (two absent values are equal); a date without value comes first.
    bool operator==(const RobotDate& other) const { return m_value == other.m_value; }
    auto operator<=>(const RobotDate& other) const { return m_value <=> other.m_value; }

  private:
    std::optional<RobotCalendar::Components> components() const;

    std::optional<Instant> m_value;
    RobotCalendar m_calendar;
    std::optional<RobotTimeZone> m_timeZone;
};

}  // namespace quellarion
