/*
 * Converts between instants and wall-clock dates in a fixed or a device zone. RobotCalendar checks
 * ranges and splits or assembles the fields, while RobotTimeZone supplies the offset and finds the
 * instant belonging to a wall time. Wall times are held as sys_seconds too, shifted by the offset,
 * so the two must not be confused.
 */
#include "model/time/RobotCalendar.h"

#include <cmath>
#include <cstdio>

namespace quellarion {

namespace {

using std::chrono::days;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

// The kit's calendar covers the years 1700 to 2240, well inside what an
// Instant (nanoseconds since 1970 in 64 bits) can hold.
constexpr sys_days kFirstDay = sys_days(std::chrono::year(1700) / 1 / 1);
constexpr sys_days kLastDay = sys_days(std::chrono::year(2240) / 12 / 31);

// The day added makes the whole of the last day count; the end itself, 2241-01-01 00:00 UTC, is
// excluded.
bool inRange(sys_seconds t) {
    return t >= kFirstDay && t < kLastDay + days(1);
}

}  // namespace

// A double cannot keep every nanosecond: near 1.7 billion seconds its steps are about a quarter of
// a microsecond.
double secondsSince1970(Instant instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

std::optional<Instant> instantFromSecondsSince1970(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    const double first = static_cast<double>(seconds(kFirstDay.time_since_epoch()).count());
    const double last = static_cast<double>(seconds(kLastDay.time_since_epoch()).count());
    // Must come before the cast, since converting a floating-point value that does not fit the
    // integer type is undefined.
    if (value < first || value > last) {
        return std::nullopt;
    }
    return Instant(
        std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(value)));
}

// ---------------------------------------------------------------- RobotTimeZone

std::optional<RobotTimeZone> RobotTimeZone::fixed(seconds secondsEast) {
    // Exactly 18 hours is still accepted on either side.
    if (secondsEast > kMaxOffset || secondsEast < -kMaxOffset) {
        return std::nullopt;
    }
    return RobotTimeZone(secondsEast, nullptr);
}

// The calendar pointer is what marks a device zone; with a null one the result would act as a
// fixed zone at GMT.
RobotTimeZone RobotTimeZone::device(std::shared_ptr<const platform::DeviceCalendar> calendar) {
    return RobotTimeZone(seconds(0), std::move(calendar));
}

seconds RobotTimeZone::offset(Instant at) const {
    if (!m_device) {
        return m_fixedOffset;
    }
    const seconds offset = m_device->zoneOffset(at);
    // A zone beyond a day either side of GMT does not exist; never let one move dates by more.
    return (offset > days(1) || offset < -days(1)) ? seconds(0) : offset;
}

std::string RobotTimeZone::identifier() const {
    if (m_device) {
        return m_device->zoneIdentifier();
    }
    const long total = static_cast<long>(m_fixedOffset.count());
    // The sign is split off first, or an offset under an hour would lose it. -12600 seconds gives
    // 3 hours and 30 minutes, so GMT-0330.
    const long magnitude = total < 0 ? -total : total;
    char text[48];
    std::snprintf(text, sizeof(text), "GMT%c%02ld%02ld", total < 0 ? '-' : '+', magnitude / 3600,
                  (magnitude % 3600) / 60);
    return text;
}

Instant RobotTimeZone::instant(sys_seconds wall) const {
    if (!m_device) {
        return Instant(wall - m_fixedOffset);
    }
    // The offsets in force a day before and a day after the wall time; a zone
    // changes its offset at most once in that span.
    const seconds before = offset(Instant(wall - days(1)));
    const seconds after = offset(Instant(wall + days(1)));
    std::optional<sys_seconds> found;
    // Each offset is tried and kept only if it is really in force at the instant it yields. When
    // clocks go back from +2 to +1 at 01:00 UTC, wall time 02:30 matches both 00:30 and 01:30 UTC,
    // and the earlier is taken.
    for (seconds candidate : {before, after}) {
        const sys_seconds t = wall - candidate;
        if (offset(Instant(t)) == candidate && (!found || t < *found)) {
            found = t;
        }
    }
    if (found) {
        return Instant(*found);
    }
    // The wall time falls into a gap: the next existing time is the moment of
    // the change, the first instant that already has the later offset.
    sys_seconds low = wall - std::max(before, after);
    sys_seconds high = wall - std::min(before, after);
    while (high - low > seconds(1)) {
        const sys_seconds mid = low + (high - low) / 2;
        if (offset(Instant(mid)) == after) {
            high = mid;
        } else {
            low = mid;
        }
    }
    return Instant(offset(Instant(low)) == after ? low : high);
}

// ---------------------------------------------------------------- RobotCalendar

std::optional<RobotCalendar::Components> RobotCalendar::components(Instant instant) const {
    // Floor, not truncation, keeps instants before 1970 right: half a second before 1970 belongs
    // to 23:59:59 of the previous day.
    const sys_seconds utc = std::chrono::floor<seconds>(instant);
    if (!inRange(utc)) {
        return std::nullopt;
    }
    const sys_seconds wall = utc + m_zone.offset(instant);
    const sys_days day = std::chrono::floor<days>(wall);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss<seconds> time(wall - day);
    Components c;
    c.year = static_cast<int>(ymd.year());
    c.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    c.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    c.hour = static_cast<int>(time.hours().count());
    c.minute = static_cast<int>(time.minutes().count());
    c.second = static_cast<int>(time.seconds().count());
    // c_encoding() counts from Sunday 0, Components from Sunday 1.
    c.weekday = static_cast<int>(std::chrono::weekday(day).c_encoding()) + 1;
    return c;
}

std::optional<Instant> RobotCalendar::date(int year, int month, int day, int hour, int minute,
                                           int second) const {
    if (year < 1700 || year > 2240 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
        hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day ymd(std::chrono::year(year),
                                          std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day)));
    // The checks above let through any day up to 31; this one rejects dates such as 31 April.
    if (!ymd.ok()) {
        return std::nullopt;
    }
    const sys_seconds wall =
        sys_days(ymd) + std::chrono::hours(hour) + std::chrono::minutes(minute) + seconds(second);
    const Instant result = m_zone.instant(wall);
    // The zone can push an edge date out: midnight on 1 January 1700 at two hours east is still
    // 1699 in UTC.
    if (!inRange(std::chrono::floor<seconds>(result))) {
        return std::nullopt;
    }
    return result;
}

std::optional<Instant> RobotCalendar::dateBySetting(int hour, int minute, int second,
                                                    Instant of) const {
    // The day is taken in this zone, not in UTC. At two hours east, 23:00 UTC on 1 May already
    // belongs to 2 May, so the result falls on 2 May.
    const auto c = components(of);
    if (!c) {
        return std::nullopt;
    }
    return date(c->year, c->month, c->day, hour, minute, second);
}

}  // namespace quellarion
