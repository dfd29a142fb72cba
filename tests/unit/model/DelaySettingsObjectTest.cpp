/*
 * Checks the delay section in both directions. Incoming sections give only a time of day, so the
 * object has to work out the date from the current time, the robot's zone and the length of the
 * delay; the fixture fixes the first two with a fake device calendar and a fake session. Both must
 * be set before the section is parsed, because the model is derived during parsing. Outgoing
 * sections are made from a model with toObject and compared as maps.
 */
#include "model/state/DelaySettingsObject.h"

#include <gtest/gtest.h>

#include <chrono>

#include "model/holders/TaskOperation.h"
#include "model/time/RobotDate.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;

// Treats the given wall time as UTC. Callers that mean robot time subtract the zone's minutes
// themselves.
Instant utc(year_month_day day, int h, int m) {
    return sys_days(day) + hours(h) + minutes(m);
}

constexpr auto kSaturday = 2026y / January / 10;
constexpr auto kSunday = 2026y / January / 11;

// A complete section that a test can then damage. The flag is the number 1 and not a Boolean, so
// parsing it also covers that form.
ValueMap section(Value triggeredBy, int h, int m) {
    return {{"isEnabled", Value(1)},
            {"triggeredBy", std::move(triggeredBy)},
            {"startTime", Value(ValueMap{{"hours", Value(h)}, {"minutes", Value(m)}})},
            {"cleaningMode", Value(ValueMap{{"mode", Value("floor")}, {"cycleTime", Value(45)}})}};
}

// The device in GMT-5; the robot in the zone each test sets.
class DelaySettingsObjectTest : public ::testing::Test {
  protected:
    // Members are initialised before the constructor body runs, so m_device is ready here although
    // it is declared further down.
    DelaySettingsObjectTest() { m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device); }
    // "Now" as a wall time of the robot at robotMinutesEast.
    void setRobotNow(year_month_day day, int h, int m, int robotMinutesEast) {
        m_session->timeZone = robotMinutesEast;
        // Minutes are counted east of UTC, so subtracting them turns the wall time into an
        // instant: Saturday 22:10 at -300 is Sunday 03:10 UTC.
        m_device->setNow(utc(day, h, m) - minutes(robotMinutesEast));
    }
    // Goes through the shared registry, which returns the object with its model already derived.
    // EXPECT is used because the ASSERT macros cannot be used in a function that returns a value.
    std::shared_ptr<DelaySettingsObject> parse(const ValueMap& s) {
        auto object = std::dynamic_pointer_cast<DelaySettingsObject>(
            AWSObjectRegistry::shared()->makeObject(AWSTopicTable::staticTopic, "delay", Value(s)));
        EXPECT_TRUE(object);
        return object;
    }

    testing::ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
    std::shared_ptr<testing::FakeSessionReader> m_session = testing::FakeSessionReader::install();
};

TEST_F(DelaySettingsObjectTest, StartIsTheDelaysTimeOfDayInRobotTime) {
    struct Case {
        const char* name;
        year_month_day nowDay;
        int nowH, nowM, robotEast;
        int length, startH, startM;
        year_month_day startDay;  // robot-local
    };
    // Compare the end of the delay with the start. From 22:10, 3 hours reach 01:10, so 00:30 must
    // be Sunday, while 23:00 is still ahead on Saturday. From 20:59, 3 hours end at 23:59 on the
    // same day, so 20:30 is taken as today although it has passed.
    const std::vector<Case> cases = {
        // A delay that crosses midnight on a Saturday starts on Sunday.
        {"crossesMidnight", kSaturday, 22, 10, -300, 3, 0, 30, kSunday},
        // Set at 22:10 for 3 hours, a start at 23:00 is still Saturday.
        {"beforeMidnightLateInTheDay", kSaturday, 22, 10, -300, 3, 23, 0, kSaturday},
        {"laterToday", kSaturday, 20, 59, -300, 3, 22, 0, kSaturday},
        // A start that has just passed is the cleaning begun today, not next week.
        {"begunAlready", kSaturday, 20, 59, -300, 3, 20, 30, kSaturday},
        {"oneHourJustBeforeMidnight", kSaturday, 23, 30, -300, 1, 0, 30, kSunday},
        // The robot's clock decides, not the phone's: the phone shows Monday
        // 22:30 (GMT-5) while the robot (GMT+2) shows Tuesday 05:30.
        {"robotZoneAheadOfThePhone", 2026y / January / 6, 5, 30, 120, 1, 6, 0, 2026y / January / 6},
        // The phone shows Sunday 01:00 while the robot (GMT-10) shows Saturday 20:00.
        {"robotZoneBehindThePhone", kSaturday, 20, 0, -600, 2, 21, 45, kSaturday},
    };
    for (const auto& c : cases) {
        setRobotNow(c.nowDay, c.nowH, c.nowM, c.robotEast);
        auto object = parse(section(Value(c.length), c.startH, c.startM));
        ASSERT_TRUE(object->delayModel) << c.name;
        const auto& slot = object->delayModel->operation;
        ASSERT_TRUE(slot && slot->date) << c.name;
        // The slot stores an instant, so the expected wall time is shifted by the robot's zone:
        // Sunday 00:30 at -300 is 05:30 UTC.
        EXPECT_EQ(slot->date->value(), utc(c.startDay, c.startH, c.startM) - minutes(c.robotEast))
            << c.name;
        // The slot reports its hour in the robot's zone, not in UTC or in that of the device.
        EXPECT_EQ(slot->hours(), c.startH) << c.name;
        EXPECT_EQ(object->delayModel->triggeredBy, c.length) << c.name;
    }
}

TEST_F(DelaySettingsObjectTest, SlotCarriesTheModeTheFlagAndNoDay) {
    setRobotNow(kSaturday, 10, 0, -300);
    // Must be stored before parsing, since the slot's cycle time is looked up then.
    m_session->setSystemParam(SystemDataParams::cleaningModes,
                              CleaningModeCycleTimes{{CleaningModeModel::floorOnly, 75}});
    auto object = parse(section(Value(2), 11, 30));
    ASSERT_TRUE(object->delayModel);
    const auto& slot = object->delayModel->operation;
    EXPECT_EQ(slot->isEnabled, true);
    // A one-time delay carries a date, and the weekday index stays empty even though it could be
    // worked out.
    EXPECT_FALSE(slot->dayIndex);
    ASSERT_TRUE(slot->cleaningMode);
    EXPECT_EQ(slot->cleaningMode->mode, CleaningModeModel::floorOnly);
    EXPECT_EQ(slot->cleaningMode->cycleTime, 75) << "the robot's table, not the section's 45";
}

TEST_F(DelaySettingsObjectTest, ModelNeedsEveryMember) {
    setRobotNow(kSaturday, 10, 0, -300);
    // Each entry spoils one member of a section that would otherwise be complete, and every one
    // must leave the model empty. A length of 1e300 is refused here and not held at the largest
    // integer.
    const std::vector<std::pair<const char*, std::function<void(ValueMap&)>>> cases = {
        {"noFlag", [](ValueMap& s) { s.erase("isEnabled"); }},
        {"noLength", [](ValueMap& s) { s.erase("triggeredBy"); }},
        {"lengthAsText", [](ValueMap& s) { s.set("triggeredBy", Value("3")); }},
        {"noStart", [](ValueMap& s) { s.erase("startTime"); }},
        {"noMinutes",
         [](ValueMap& s) {
             s.set("startTime", Value(ValueMap{{"hours", Value(1)}}));
         }},
        {"startAsList", [](ValueMap& s) { s.set("startTime", Value(ValueList{Value(1)})); }},
        {"noMode",
         [](ValueMap& s) {
             s.set("cleaningMode", Value(ValueMap{{"cycleTime", Value(1)}}));
         }},
        {"lengthNotANumber", [](ValueMap& s) { s.set("triggeredBy", Value(1e300)); }},
    };
    for (const auto& [name, change] : cases) {
        // Built anew for every case, so the damage does not add up.
        ValueMap s = section(Value(1), 11, 0);
        change(s);
        EXPECT_FALSE(parse(s)->delayModel) << name;
    }
}

TEST_F(DelaySettingsObjectTest, StartOutsideTheClockIsMidnight) {
    setRobotNow(kSaturday, 23, 0, -300);
    // An hour of 24 with 75 minutes is replaced as a whole by 00:00 and not carried over to 01:15.
    // At 23:00 with 2 hours to go, that midnight belongs to Sunday, which is 05:00 UTC.
    auto object = parse(section(Value(2), 24, 75));
    ASSERT_TRUE(object->delayModel);
    EXPECT_EQ(object->delayModel->operation->date->value(), utc(kSunday, 0, 0) + hours(5));
}

// ---------------------------------------------------------------- outgoing

DelayModel delay(bool withSlot, std::optional<CleaningModeInfoModel> mode, bool withDate) {
    // The mode and the date are used only with a slot; without one the model holds just the length
    // of 2.
    DelayModel model;
    model.triggeredBy = 2;
    if (withSlot) {
        model.operation = std::make_shared<TaskOperation>(
            mode, withDate ? RobotDate::make(utc(kSaturday, 19, 45)) : nullptr, true);
    }
    return model;
}

TEST_F(DelaySettingsObjectTest, OutgoingSectionFromTheModel) {
    m_session->timeZone = -300;
    // The slot's 19:45 UTC seen at -300 minutes: the section carries robot time, 14:45.
    const Value start(ValueMap{{"hours", Value(14)}, {"minutes", Value(45)}});
    struct Case {
        const char* name;
        DelayModel model;
        ValueMap expected;
    };
    // Each part is written only if its source exists. The flag comes from the slot, so without a
    // slot only the length remains. A missing cycle time is sent as 0, but the mode none drops the
    // whole cleaningMode entry, together with its 90 minutes.
    const std::vector<Case> cases = {
        {"full",
         delay(true, CleaningModeInfoModel(CleaningModeModel::floorOnly, 90), true),
         {{"isEnabled", Value(true)},
          {"triggeredBy", Value(2)},
          {"startTime", start},
          {"cleaningMode", Value(ValueMap{{"mode", Value("floor")}, {"cycleTime", Value(90)}})}}},
        {"noCycleTime",
         delay(true, CleaningModeInfoModel(CleaningModeModel::spot, std::nullopt), true),
         {{"isEnabled", Value(true)},
          {"triggeredBy", Value(2)},
          {"startTime", start},
          {"cleaningMode", Value(ValueMap{{"mode", Value("spot")}, {"cycleTime", Value(0)}})}}},
        {"modeNone",
         delay(true, CleaningModeInfoModel(CleaningModeModel::none, 90), true),
         {{"isEnabled", Value(true)}, {"triggeredBy", Value(2)}, {"startTime", start}}},
        {"noDate",
         delay(true, std::nullopt, false),
         {{"isEnabled", Value(true)}, {"triggeredBy", Value(2)}}},
        {"noSlot", delay(false, std::nullopt, false), {{"triggeredBy", Value(2)}}},
    };
    for (const auto& c : cases) {
        auto object = DelaySettingsObject::toObject(c.model);
        ASSERT_TRUE(object) << c.name;
        EXPECT_EQ(object->toDict(), c.expected) << c.name;
    }
    // No model gives no object, while an empty model gives an object whose section is empty.
    // Callers have to check for null before using the result.
    EXPECT_EQ(DelaySettingsObject::toObject(std::nullopt), nullptr);
    EXPECT_TRUE(DelaySettingsObject::toObject(DelayModel())->toDict().empty());
}

}  // namespace
}  // namespace quellarion
