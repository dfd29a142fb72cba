/*
 * Creates dates in the robot's zone and moves them to the next weekly slot or delayed start. The
 * factories first run initialize(), which picks the zone from the session or falls back to the
 * device's, because later weekday and hour readings go through that calendar. The value may end up
 * absent when a step leaves the calendar range, and the readers then return nothing.
 */
#include "model/time/RobotDate.h"

#include <cstdint>
#include <tuple>

#include "model/session/SessionReader.h"
#include "model/time/RobotTimeZoneStore.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

std::shared_ptr<const platform::DeviceCalendar> deviceCalendar() {
    return platform::Runtime::current().layer<platform::DeviceCalendar>();
}

// Moves an instant by whole days of elapsed time; nothing when that leaves the calendar.
std::optional<Instant> addDays(Instant instant, std::int64_t dayCount) {
    // More days than the calendar spans cannot land inside it (and are not
    // allowed to overflow the arithmetic below).
    if (dayCount > 400000 || dayCount < -400000) {
        return std::nullopt;
    }
    const auto whole = std::chrono::floor<std::chrono::seconds>(instant);
    const auto fraction = instant - whole;
    const auto moved = whole + std::chrono::seconds(dayCount * 86400);
    // Used only as a range check. Its result is dropped so that the instant is not rounded through
    // a double.
    if (!instantFromSecondsSince1970(static_cast<double>(moved.time_since_epoch().count()))) {
        return std::nullopt;
    }
    return Instant(moved) + fraction;
}

}  // namespace

RobotDate::RobotDate(Passkey) : m_calendar(RobotTimeZone::device(deviceCalendar())) {}

std::shared_ptr<RobotDate> RobotDate::make() {
    auto date = std::make_shared<RobotDate>(Passkey{});
    const Instant now = deviceCalendar()->now();
    // If the robot calendar cannot express the current time, the plain device time is kept, so
    // this factory always yields a value.
    date->m_value = date->initialize(now).value_or(now);
    return date;
}

std::shared_ptr<RobotDate> RobotDate::make(std::optional<Instant> value) {
    if (!value) {
        return nullptr;
    }
    // One zone setup, on the given instant: the date and its calendar both
    // belong to the robot zone of this moment.
    auto date = std::make_shared<RobotDate>(Passkey{});
    date->m_value = date->initialize(*value);
    return date;
}

// getDate() picks the day but keeps the present time of day, so dateBySetting() then sets the hour
// and minute and clears the seconds. A failed move leaves a date without value, not a null
// pointer.
std::shared_ptr<RobotDate> RobotDate::make(int day, int hours, int minutes) {
    auto date = make();
    const int h = (hours >= 0 && hours <= 23) ? hours : 0;
    const int m = (minutes >= 0 && minutes <= 59) ? minutes : 0;
    const auto moved = date->getDate(day, h, m);
    date->m_value = moved ? date->m_calendar.dateBySetting(h, m, 0, *moved) : std::nullopt;
    return date;
}

std::shared_ptr<RobotDate> RobotDate::makeDelayStart(int startHours, int startMinutes) {
    auto date = make();
    const auto now = date->components();
    if (!now || startHours < 0 || startHours > 23 || startMinutes < 0 || startMinutes > 59) {
        return date;
    }
    const auto today = date->m_calendar.dateBySetting(startHours, startMinutes, 0, *date->m_value);
    if (!today) {
        return date;
    }
    // A start earlier today than the current hour and minute is tomorrow's.
    const bool notYetPast = std::tie(startHours, startMinutes) >= std::tie(now->hour, now->minute);
    // The current minute still counts as today: at 10:15:40 a start of 10:15 gives 10:15:00 today,
    // slightly in the past.
    date->m_value = notYetPast ? today : addDays(*today, 1);
    if (!date->m_value) {
        date->m_value = *today;
    }
    return date;
}

std::optional<Instant> RobotDate::initialize(Instant fromDate) {
    const std::optional<int> minutes = SessionReader::current()->getTimeZone();
    std::optional<RobotTimeZone> zone;
    if (minutes && RobotTimeZoneStore::isZone(*minutes)) {
        zone = RobotTimeZone::fixed(std::chrono::seconds(static_cast<std::int64_t>(*minutes) * 60));
    }
    // Reached without a zone when the session has no offset, isZone() rejects it or it exceeds 18
    // hours.
    if (!zone) {
        m_timeZone = RobotTimeZone::device(deviceCalendar());
        m_calendar.setTimeZone(*m_timeZone);
        return fromDate;
    }
    m_timeZone = zone;
    // The calendar must get the zone before the split and rebuild below. Going through whole
    // fields drops the fraction of a second.
    m_calendar.setTimeZone(*zone);
    const auto c = m_calendar.components(fromDate);
    if (!c) {
        return std::nullopt;
    }
    return m_calendar.date(c->year, c->month, c->day, c->hour, c->minute, c->second);
}

std::optional<Instant> RobotDate::getDate(int fromDay, int hours, int minutes) {
    const auto w = weekday();
    if (!w) {
        return std::nullopt;
    }
    const std::int64_t day = fromDay;
    // On Wednesday (4) at 10:00, a slot on day 4 at 11:00 shifts by 0, at 9:00 by 7, and one on
    // day 2 by 7 - (4 - 2) = 5. Day 8 gives 4, the coming Sunday.
    const std::int64_t shift = isNewDateBigger(fromDay, hours, minutes) ? day - *w : 7 - (*w - day);
    // The object itself is moved, so a second call starts from the new day; a move outside the
    // calendar clears the value.
    m_value = addDays(*m_value, shift);
    return m_value;
}

bool RobotDate::isNewDateBigger(int day, int hour, int minute) const {
    const auto c = components();
    if (!c) {
        return false;
    }
    // Tuples compare weekday first, then hour, then minute. Seconds are ignored and equality is
    // not bigger, so a slot at the current minute goes to next week.
    return std::tie(day, hour, minute) > std::tie(c->weekday, c->hour, c->minute);
}

std::optional<RobotCalendar::Components> RobotDate::components() const {
    if (!m_value) {
        return std::nullopt;
    }
    return m_calendar.components(*m_value);
}

std::optional<int> RobotDate::weekday() const {
    const auto c = components();
    return c ? std::optional<int>(c->weekday) : std::nullopt;
}

std::optional<int> RobotDate::hour() const {
    const auto c = components();
    return c ? std::optional<int>(c->hour) : std::nullopt;
}

std::optional<int> RobotDate::minute() const {
    const auto c = components();
    return c ? std::optional<int>(c->minute) : std::nullopt;
}

}  // namespace quellarion
