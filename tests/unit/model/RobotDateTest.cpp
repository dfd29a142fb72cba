/*
 * Checks how robot dates are formed from an instant, a weekly slot or a delay-start time, and how
 * they compare. The fixture puts a fake device calendar and a fake session in place: the calendar
 * supplies the current instant and the fallback zone, the session supplies the robot's offset in
 * minutes east of GMT. RobotDate::make reads both when it is called, so a test sets them first and
 * then builds the date. Expected values are UTC instants, which means a robot-local time at GMT-5
 * appears five hours later. The last tests cover the fixed zone and calendar classes and the
 * conversion from seconds, without the fixture.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "model/time/RobotDate.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;
using testing::FakeSessionReader;
using testing::ScopedRuntime;

// A UTC instant from a calendar date and a time of day.
Instant utc(year_month_day day, int h, int m, int s = 0) {
    return sys_days(day) + hours(h) + minutes(m) + seconds(s);
}

constexpr auto kTuesday = 2026y / January / 6;

// The device pinned at Tuesday 2026-01-06 10:59 in GMT-5, its week starting on
// Monday; the robot in the same zone unless a test moves it.
class RobotDateTest : public ::testing::Test {
  protected:
    // Puts the fake calendar in place of the device's, so that "now" stands still and the expected
    // instants can be written as constants.
    RobotDateTest() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        m_session->timeZone = -300;
    }
    void setRobotLocalNow(year_month_day day, int h, int m, int robotMinutesEast) {
        m_session->timeZone = robotMinutesEast;
        // Turns robot-local time into UTC by subtracting the offset: 23:59 at -300 minutes becomes
        // 04:59 UTC on the next day. The device's own zone is left as it was.
        m_device->setNow(utc(day, h, m) - minutes(robotMinutesEast));
    }

    // Members are built in this order, so the runtime exists before the fake session is installed,
    // and both exist before the constructor body uses them.
    ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
    std::shared_ptr<FakeSessionReader> m_session = FakeSessionReader::install();
};

TEST_F(RobotDateTest, PinnedCalendarIsTuesdayMorningInGmtMinusFive) {
    EXPECT_EQ(m_device->now(), utc(kTuesday, 15, 59));
    // Weekdays count from Sunday as 1, so 2 is Monday here and the 3 below is Tuesday.
    EXPECT_EQ(m_device->firstWeekday(), 2);
    const auto now = RobotDate::make();
    EXPECT_EQ(now->weekday(), 3);
    EXPECT_EQ(now->hour(), 10);
    EXPECT_EQ(now->minute(), 59);
    ASSERT_TRUE(now->timeZone());
    // This identifier is formed from the robot's offset. The device's zone has the same offset but
    // another identifier, so the text tells which of the two was used.
    EXPECT_EQ(now->timeZone()->identifier(), "GMT-0500");
}

TEST_F(RobotDateTest, CurrentTimeReadsInTheRobotZone) {
    struct Row {
        int robotMinutesEast;
        Instant now;
        int weekday, hour, minute;
    };
    // The offset is added to the UTC time: 15:59 plus 10 hours is 25:59, which reads as 01:59 on
    // the next weekday.
    const std::vector<Row> rows = {
        {120, utc(kTuesday, 10, 30), 3, 12, 30},
        {-300, utc(2026y / January / 5, 2, 0), 1, 21, 0},  // Monday 02:00 UTC is Sunday evening
        {600, utc(kTuesday, 15, 59), 4, 1, 59},            // already Wednesday at the pool
        {1080, utc(kTuesday, 15, 59), 4, 9, 59},           // 18 hours east is still a zone
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.robotMinutesEast);
        m_session->timeZone = row.robotMinutesEast;
        m_device->setNow(row.now);
        const auto date = RobotDate::make();
        // The zone affects only how the instant is read as weekday, hour and minute, not the
        // instant itself.
        EXPECT_EQ(date->value(), row.now);
        EXPECT_EQ(date->weekday(), row.weekday);
        EXPECT_EQ(date->hour(), row.hour);
        EXPECT_EQ(date->minute(), row.minute);
    }
}

TEST_F(RobotDateTest, WithoutAUsableRobotZoneTheDeviceZoneServesAndFractionsStay) {
    const Instant withFraction = utc(kTuesday, 15, 59, 7) + milliseconds(250);
    m_device->setNow(withFraction);
    // An offset is usable up to 1080 minutes, or 18 hours, either way; 1081 is the first value
    // beyond. INT32_MIN would overflow 32 bits if it were turned into seconds before the range
    // check.
    for (std::optional<int> offset : {std::optional<int>(), std::optional<int>(1081),
                                      std::optional<int>(-1081), std::optional<int>(INT32_MIN)}) {
        m_session->timeZone = offset;
        const auto date = RobotDate::make();
        EXPECT_EQ(date->value(), withFraction);
        EXPECT_EQ(date->hour(), 10);  // the device's GMT-5
        EXPECT_EQ(date->timeZone()->identifier(), "America/Bogota");
    }
    // With a usable robot zone the date is cut to whole seconds, so the 250 ms disappear. In the
    // device-zone fallback above they stay.
    m_session->timeZone = 60;
    EXPECT_EQ(RobotDate::make()->value(), utc(kTuesday, 15, 59, 7));
    EXPECT_EQ(RobotDate::make(std::optional<Instant>(withFraction))->value(),
              utc(kTuesday, 15, 59, 7));
    // An empty instant gives a null pointer, not a date without a value, so callers of this
    // overload must test the pointer.
    EXPECT_EQ(RobotDate::make(std::optional<Instant>()), nullptr);
}

TEST_F(RobotDateTest, NextOccurrenceOfAWeeklySlotFromTuesday1059) {
    struct Row {
        const char* what;
        int day, hours, minutes;
        Instant expected;  // robot-local wall time as UTC + 5 h
    };
    // A slot has to lie strictly after the current minute; otherwise it moves on by seven days.
    // Slot 10:58 on Tuesday has passed, so it becomes January 13 at 10:58 local, or 15:58 UTC.
    // When hours and minutes are both out of range the slot falls to 00:00: 25:61 on Tuesday is
    // then already past and lands on January 13 at 05:00 UTC.
    const std::vector<Row> rows = {
        {"later today", 3, 15, 30, utc(kTuesday, 20, 30)},
        {"a minute later today", 3, 11, 0, utc(kTuesday, 16, 0)},
        {"the current minute is next week", 3, 10, 59, utc(2026y / January / 13, 15, 59)},
        {"earlier today is next week", 3, 10, 58, utc(2026y / January / 13, 15, 58)},
        {"tonight before midnight", 3, 23, 59, utc(2026y / January / 7, 4, 59)},
        {"midnight starts Wednesday", 4, 0, 0, utc(2026y / January / 7, 5, 0)},
        {"coming Monday", 2, 7, 0, utc(2026y / January / 12, 12, 0)},
        {"Saturday night", 7, 23, 59, utc(2026y / January / 11, 4, 59)},
        {"Sunday at the week's turn", 1, 0, 0, utc(2026y / January / 11, 5, 0)},
        {"day 8 is the next Sunday", 8, 9, 0, utc(2026y / January / 11, 14, 0)},
        {"out-of-range time is midnight", 3, 25, 61, utc(2026y / January / 13, 5, 0)},
        {"negative time is midnight", 5, -1, -30, utc(2026y / January / 8, 5, 0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto date = RobotDate::make(row.day, row.hours, row.minutes);
        EXPECT_EQ(date->value(), row.expected);
    }
}

TEST_F(RobotDateTest, WeeklySlotAtTheMidnightAndWeekBoundaries) {
    // Saturday 23:59 at the pool.
    setRobotLocalNow(2026y / January / 10, 23, 59, -300);
    // One minute ahead: Sunday 00:00 local is 05:00 UTC on the same date.
    EXPECT_EQ(RobotDate::make(1, 0, 0)->value(), utc(2026y / January / 11, 5, 0));
    // The slot equals the current minute, so it goes to Saturday January 17 at 23:59 local, which
    // is January 18 in UTC.
    EXPECT_EQ(RobotDate::make(7, 23, 59)->value(), utc(2026y / January / 18, 4, 59));
    EXPECT_EQ(RobotDate::make(8, 0, 0)->value(), utc(2026y / January / 11, 5, 0));
    // Sunday 00:00 at the pool: the week starts over on Sunday whatever the device's week.
    setRobotLocalNow(2026y / January / 11, 0, 0, -300);
    // From Sunday 00:00, Saturday is six days ahead, not the evening that has just ended.
    EXPECT_EQ(RobotDate::make(7, 23, 59)->value(), utc(2026y / January / 18, 4, 59));
    EXPECT_EQ(RobotDate::make(2, 0, 0)->value(), utc(2026y / January / 12, 5, 0));
}

TEST_F(RobotDateTest, WeeklySlotFollowsTheRobotDayNotTheDevicesDay) {
    // The device says Tuesday 10:59; ten hours east of GMT it is Wednesday 01:59.
    m_session->timeZone = 600;
    // Wednesday 08:00 at ten hours east is 22:00 UTC on Tuesday. Had the device's day been used,
    // the result would be a different instant.
    EXPECT_EQ(RobotDate::make(4, 8, 0)->value(), utc(kTuesday, 22, 0));
    // Tuesday is already over for the robot, so the slot moves to January 13, 12:00 local, which
    // is 02:00 UTC.
    EXPECT_EQ(RobotDate::make(3, 12, 0)->value(), utc(2026y / January / 13, 2, 0));
}

TEST_F(RobotDateTest, WeekPositionTest) {
    const auto now = RobotDate::make();  // Tuesday (3) 10:59
    struct Row {
        int day, hour, minute;
        bool bigger;
    };
    // Compares day, then hour, then minute as plain numbers, with no wrap into the next week:
    // Monday (2) is not bigger than Tuesday (3) although a later Monday will come. Values are not
    // normalized either, so minute 60 is bigger than 59 and day 8 is bigger than 3. Equal
    // positions give false.
    const std::vector<Row> rows = {{3, 10, 59, false}, {3, 10, 58, false}, {3, 11, 0, true},
                                   {3, 10, 60, true},  {4, 0, 0, true},    {2, 23, 59, false},
                                   {8, 0, 0, true},    {0, 0, 0, false}};
    for (const auto& row : rows) {
        EXPECT_EQ(now->isNewDateBigger(row.day, row.hour, row.minute), row.bigger)
            << row.day << " " << row.hour << ":" << row.minute;
    }
}

TEST_F(RobotDateTest, DelayStartIsNeverEarlierThanTheCurrentMinute) {
    setRobotLocalNow(kTuesday, 14, 40, -300);
    const Instant now = m_device->now();
    struct Row {
        const char* what;
        int hours, minutes;
        Instant expected;
    };
    // Unlike a weekly slot, the current minute still counts as today, and an earlier time moves on
    // by one day, not seven. A time outside 0:00 to 23:59 gives the current instant instead of
    // midnight.
    const std::vector<Row> rows = {
        {"later this hour", 14, 50, utc(kTuesday, 19, 50)},
        {"the current minute", 14, 40, utc(kTuesday, 19, 40)},
        {"earlier this hour is tomorrow", 14, 30, utc(2026y / January / 7, 19, 30)},
        {"a later hour", 15, 0, utc(kTuesday, 20, 0)},
        {"an earlier hour is tomorrow", 13, 0, utc(2026y / January / 7, 18, 0)},
        {"midnight is tomorrow", 0, 0, utc(2026y / January / 7, 5, 0)},
        {"hour 24 is no time of day", 24, 0, now},
        {"minute 60 is no time of day", 15, 60, now},
        {"negative hour", -1, 0, now},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(RobotDate::makeDelayStart(row.hours, row.minutes)->value(), row.expected);
    }
}

TEST_F(RobotDateTest, DelayStartAcrossMidnight) {
    setRobotLocalNow(2026y / January / 10, 23, 59, -300);  // Saturday 23:59
    // 00:30 is before 23:59 on the clock, so it is taken from Sunday: 00:30 local is 05:30 UTC.
    EXPECT_EQ(RobotDate::makeDelayStart(0, 30)->value(), utc(2026y / January / 11, 5, 30));
    EXPECT_EQ(RobotDate::makeDelayStart(23, 59)->value(), utc(2026y / January / 11, 4, 59));
}

TEST_F(RobotDateTest, EqualityAndOrderIgnoreTheZones) {
    const Instant instant = utc(kTuesday, 15, 59);
    const auto robot = RobotDate::make(std::optional<Instant>(instant));
    // Clearing the offset after the first date is built makes the second one use the device's
    // zone, so the two hold the same instant with different zones.
    m_session->timeZone.reset();
    const auto device = RobotDate::make(std::optional<Instant>(instant));
    EXPECT_NE(robot->hour(), std::nullopt);
    EXPECT_EQ(*robot, *device);
    const auto later = RobotDate::make(std::optional<Instant>(instant + seconds(1)));
    EXPECT_LT(*robot, *later);
    EXPECT_GE(*later, *device);
    EXPECT_FALSE(*later <= *robot);
}

TEST_F(RobotDateTest, DeviceZoneFallbackSkipsGapsAndTakesTheFirstOfRepeatedTimes) {
    // A fixed robot offset has no clock changes, so the device's zone has to be in use to reach
    // these cases.
    m_session->timeZone.reset();
    // Spring forward: 02:00 becomes 03:00 at GMT-5 -> GMT-4 on Sunday 2026-03-08.
    m_device->setZoneOffset(hours(-5));
    m_device->setTransition(utc(2026y / March / 8, 7, 0), hours(-4));
    m_device->setNow(utc(2026y / March / 8, 6, 0));  // 01:00 local
    // 02:30 does not exist on this day, and the result is the first instant after the gap: 03:00
    // at GMT-4, or 07:00 UTC.
    EXPECT_EQ(RobotDate::make(1, 2, 30)->value(), utc(2026y / March / 8, 7, 0));
    EXPECT_EQ(RobotDate::make(1, 3, 30)->value(), utc(2026y / March / 8, 7, 30));

    // Fall back: 02:00 becomes 01:00 at GMT-4 -> GMT-5 on Sunday 2026-11-01.
    m_device->setZoneOffset(hours(-4));
    m_device->setTransition(utc(2026y / November / 1, 6, 0), hours(-5));
    m_device->setNow(utc(2026y / October / 31, 16, 0));  // Saturday noon local
    // 01:30 happens twice, at 05:30 UTC under GMT-4 and at 06:30 UTC under GMT-5; the earlier one
    // is taken.
    EXPECT_EQ(RobotDate::make(1, 1, 30)->value(), utc(2026y / November / 1, 5, 30));
}

TEST_F(RobotDateTest, HugeDayNumbersGiveNoDateInsteadOfOverflowing) {
    // A million days is only about 2,700 years ahead and fits easily in an int, yet it is refused
    // as well.
    for (int day : {INT32_MAX, INT32_MIN, 1000000}) {
        const auto date = RobotDate::make(day, 10, 0);
        // The pointer is valid here but holds no value. Such a date has no weekday, answers false
        // to isNewDateBigger and sorts before a date with a value.
        EXPECT_EQ(date->value(), std::nullopt) << day;
        EXPECT_EQ(date->weekday(), std::nullopt);
        EXPECT_FALSE(date->isNewDateBigger(1, 0, 0));
        EXPECT_LT(*date, *RobotDate::make());
    }
}

TEST(InstantConversionTest, SecondsSince1970) {
    EXPECT_EQ(instantFromSecondsSince1970(1.5), Instant(milliseconds(1500)));
    EXPECT_DOUBLE_EQ(secondsSince1970(Instant(milliseconds(-2500))), -2.5);
    // Converting NaN or a double beyond the integer range to an integer is undefined in C++, so
    // these inputs have to be refused before the conversion.
    for (double bad : {std::nan(""), 1e300, -1e300, HUGE_VAL}) {
        EXPECT_EQ(instantFromSecondsSince1970(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace quellarion

namespace quellarion {
namespace {

TEST(RobotTimeZoneTest, FixedZonesUpTo18HoursWithGmtIdentifiers) {
    struct Row {
        int secondsEast;
        std::optional<std::string> identifier;  // none: no zone can be formed
    };
    // 19800 seconds are 5 hours 30 minutes, written as +0530. 64800 is exactly 18 hours and still
    // accepted; one minute more gives no zone.
    const std::vector<Row> rows = {
        {0, "GMT+0000"},     {7200, "GMT+0200"},   {-18000, "GMT-0500"},  {19800, "GMT+0530"},
        {64800, "GMT+1800"}, {-64800, "GMT-1800"}, {64860, std::nullopt}, {-64860, std::nullopt}};
    for (const auto& row : rows) {
        const auto zone = RobotTimeZone::fixed(std::chrono::seconds(row.secondsEast));
        // Once both sides agree on presence, the identifier can be dereferenced whenever a zone
        // exists.
        ASSERT_EQ(zone.has_value(), row.identifier.has_value()) << row.secondsEast;
        if (zone) {
            EXPECT_EQ(zone->identifier(), *row.identifier);
            EXPECT_TRUE(zone->isFixed());
        }
    }
}

TEST(RobotCalendarTest, BuildingRefusesFieldsOutOfRange) {
    const RobotCalendar calendar(*RobotTimeZone::fixed(std::chrono::hours(1)));
    // 11:00 in a zone one hour east is 10:00 UTC.
    EXPECT_EQ(
        calendar.date(2026, 1, 6, 11, 0, 0),
        Instant(std::chrono::sys_days(std::chrono::year(2026) / 1 / 6) + std::chrono::hours(10)));
    // Each row breaks one field: February 29 in a common year, month 13, hour 24, minute 60,
    // second -1, and a year past 32767, the largest that std::chrono::year holds. They are
    // refused, not rolled over into the next unit.
    for (auto fields : std::vector<std::array<int, 6>>{{2026, 2, 29, 0, 0, 0},
                                                       {2026, 13, 1, 0, 0, 0},
                                                       {2026, 1, 6, 24, 0, 0},
                                                       {2026, 1, 6, 0, 60, 0},
                                                       {2026, 1, 6, 0, 0, -1},
                                                       {99999, 1, 1, 0, 0, 0}}) {
        EXPECT_EQ(calendar.date(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]),
                  std::nullopt)
            << fields[0] << "-" << fields[1] << "-" << fields[2] << " " << fields[3];
    }
    // The counterpart that must pass: 2028 is a leap year, and the time sits at the upper limits.
    EXPECT_TRUE(calendar.date(2028, 2, 29, 23, 59, 59));
}

}  // namespace
}  // namespace quellarion
