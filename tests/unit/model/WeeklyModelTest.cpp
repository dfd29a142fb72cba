/*
 * Covers the timer records: a single slot, the weekly plan made of slots, and the delayed start
 * that wraps one slot. The tests fix how each prints, what it gives the host, and which
 * differences its comparison notices, since the three comparisons look at different fields. Plans
 * hold slots through shared pointers, so replacing an entry and changing a slot in place have
 * different effects. Dates depend on both the phone's calendar and the session's robot zone, which
 * the fixture sets to agree.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model/holders/DelayModel.h"
#include "model/holders/WeeklyModel.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;
using testing::FakeSessionReader;
using testing::ScopedRuntime;

// Pinned at Tuesday 2026-01-06 10:59 in GMT-5, robot in the same zone.
class TimerModelTest : public ::testing::Test {
  protected:
    // The session's zone is in minutes: -300 / 60 = -5, the phone's own offset. With both equal,
    // no shift between phone and robot enters the expected times.
    TimerModelTest() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        m_session->timeZone = -300;
    }

    // Builds a slot with a fixed cycle time of 120. The day goes into both the date and dayIndex,
    // which are separate members and can be changed apart, as the equality test does.
    static std::shared_ptr<TaskOperation> slot(int day, int h, int m, CleaningModeModel mode,
                                               std::optional<bool> enabled = true) {
        auto op = std::make_shared<TaskOperation>(CleaningModeInfoModel(mode, 120),
                                                  RobotDate::make(day, h, m), enabled);
        op->dayIndex = day;
        return op;
    }
    // Seven enabled regular slots at 08:00, Sunday first.
    static WeeklyModel::Operations week() {
        // Each call makes new slot objects, so two plans built from two calls share nothing. The
        // equality test needs this, because it changes slots through their pointers.
        WeeklyModel::Operations ops;
        for (int day = 1; day <= 7; ++day) {
            ops.push_back(slot(day, 8, 0, CleaningModeModel::regular));
        }
        return ops;
    }

    // Members are built in declaration order, so the runtime is in place by the time the session
    // reader is installed.
    ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
    std::shared_ptr<FakeSessionReader> m_session = FakeSessionReader::install();
};

// Text and dictionary treat missing members differently: the text falls back to false, blank or
// -1, while the dictionary keeps all three keys with null values.
TEST_F(TimerModelTest, EmptySlotPrintsDefaultsAndHasThreeNullKeys) {
    const TaskOperation empty;
    EXPECT_EQ(empty.toString(), "isEnabled:false cleaningMode: day:-1 hours:-1 minutes:-1  ");
    EXPECT_EQ(empty.toDict(),
              (ValueMap{{"date", Value()}, {"cleaningMode", Value()}, {"isEnabled", Value()}}));
}

TEST_F(TimerModelTest, SlotHostFormAndText) {
    const auto op = slot(4, 9, 30, CleaningModeModel::floorOnly);
    ASSERT_TRUE(op->date->value());
    // Day 4, counting from Sunday as 1, is Wednesday 7 January, and 09:30 at GMT-5 is 14:30 UTC.
    // The host gets this instant as seconds since the epoch.
    const Instant expected = sys_days(2026y / January / 7) + hours(14) + minutes(30);
    EXPECT_EQ(op->toDict(),
              (ValueMap{{"date", Value(duration<double>(expected.time_since_epoch()).count())},
                        {"cleaningMode", Value(ValueMap{{"floor", Value(120)}})},
                        {"isEnabled", Value(true)}}));
    EXPECT_EQ(op->toString(),
              "isEnabled:true cleaningMode:clean_mode_type_floor_only day:4 hours:9 minutes:30  ");
    // A mode object with neither mode nor time is still written, as "unknown" with -1. Only an
    // absent object gives null, as in the test before.
    TaskOperation noMode(CleaningModeInfoModel(std::nullopt, std::nullopt), nullptr, false);
    EXPECT_EQ(*noMode.toDict().find("cleaningMode"), Value(ValueMap{{"unknown", Value(-1)}}));
}

// Slot equality compares nothing but isEnabled, so equal slots may differ in day, time and mode.
// An unset flag is not the same as false. WeeklyModel::isEqual does its own comparison of time and
// mode.
TEST_F(TimerModelTest, SlotEqualityLooksOnlyAtTheFlag) {
    EXPECT_EQ(*slot(2, 8, 0, CleaningModeModel::cove), *slot(5, 9, 0, CleaningModeModel::spot));
    EXPECT_NE(*slot(2, 8, 0, CleaningModeModel::cove, false),
              *slot(2, 8, 0, CleaningModeModel::cove, std::nullopt));
}

TEST_F(TimerModelTest, WeeklyHostForm) {
    // An empty list is left out of the dictionary just like a missing one, whereas an unset repeat
    // mode or frequency keeps its key with a null value.
    WeeklyModel emptyList(WeeklyModel::Operations{}, true, 2);
    EXPECT_EQ(emptyList.toDict(), (ValueMap{{"repeatMode", Value(true)}, {"frequency", Value(2)}}));
    EXPECT_EQ(WeeklyModel().toDict(), (ValueMap{{"repeatMode", Value()}, {"frequency", Value()}}));
    const WeeklyModel full(week(), false, 1);
    const auto dict = full.toDict();
    EXPECT_EQ(dict.keys(), (std::vector<std::string>{"repeatMode", "frequency", "operations"}));
    ASSERT_TRUE(dict.find("operations")->list());
    EXPECT_EQ(dict.find("operations")->list()->size(), 7u);
    EXPECT_EQ(WeeklyModel().toString(), "isInRepeatMode:false triggeredBy:-1  operations: ");
}

TEST_F(TimerModelTest, CopySharesSlotsButNotTheList) {
    WeeklyModel absent;
    // Copying fills unset members with false and 0, so the copy of an empty plan does not match it
    // member for member. A missing list stays missing.
    const auto defaults = absent.copy();
    EXPECT_EQ(defaults->isInRepeatMode, false);
    EXPECT_EQ(defaults->triggeredBy, 0);
    EXPECT_FALSE(defaults->operations);

    WeeklyModel original(week(), true, 3);
    const auto copied = original.copy();
    ASSERT_TRUE(copied->operations);
    // Shared pointers compare by address, so this proves that both plans hold the same slot
    // object. A change made inside that slot would show in both, while replacing the entry below
    // affects the copy alone.
    EXPECT_EQ((*copied->operations)[2], (*original.operations)[2]);
    copied->updateOperation(2, slot(3, 9, 0, CleaningModeModel::spot));
    EXPECT_NE((*copied->operations)[2], (*original.operations)[2]);
    EXPECT_EQ(copied->isInRepeatMode, true);
    EXPECT_EQ(copied->triggeredBy, 3);
}

TEST_F(TimerModelTest, UpdateOperationIgnoresPositionsOutsideTheList) {
    WeeklyModel model(week(), false, 1);
    const auto before = *model.operations;
    // Positions count from zero, so 7 is the first one past a list of seven. The largest possible
    // index must be refused too, and a missing list must not be created.
    model.updateOperation(7, slot(3, 9, 0, CleaningModeModel::spot));
    model.updateOperation(SIZE_MAX, nullptr);
    EXPECT_EQ(*model.operations, before);
    WeeklyModel noList;
    noList.updateOperation(0, slot(3, 9, 0, CleaningModeModel::spot));
    EXPECT_FALSE(noList.operations);
}

// Here the position is not given but found from the slot itself: day 3 goes to index 2, because
// the week starts with Sunday as day 1.
TEST_F(TimerModelTest, SlotReplacementByWeekday) {
    WeeklyModel model(week(), false, 1);
    const auto old = *model.operations;
    const auto tuesday = slot(3, 18, 45, CleaningModeModel::cove);
    model.updateOpetaion(tuesday);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ((*model.operations)[i], i == 2 ? tuesday : old[i]) << i;
    }
    EXPECT_EQ(old[2]->hours(), 8);  // the replaced slot object is untouched

    // Without a date the last undated slot is replaced; with none nothing changes.
    auto undated = std::make_shared<TaskOperation>();
    (*model.operations)[1] = std::make_shared<TaskOperation>();
    (*model.operations)[5] = std::make_shared<TaskOperation>();
    const auto keep1 = (*model.operations)[1];
    model.updateOpetaion(undated);
    EXPECT_EQ((*model.operations)[5], undated);
    EXPECT_EQ((*model.operations)[1], keep1);

    WeeklyModel dated(week(), false, 1);
    const auto before = *dated.operations;
    dated.updateOpetaion(std::make_shared<TaskOperation>());
    // A null slot is ignored and never stored in the list.
    dated.updateOpetaion(nullptr);
    EXPECT_EQ(*dated.operations, before);
}

TEST_F(TimerModelTest, WeeklyEquality) {
    struct Row {
        const char* what;
        std::function<void(WeeklyModel&)> change;
        bool equal;
    };
    // isEqual looks at the repeat flag, the frequency, the number of slots, and each slot's flag,
    // time and mode. It does not look at the cycle time or dayIndex: changing 120 to 5 leaves the
    // plans equal.
    const std::vector<Row> rows = {
        {"unchanged", [](WeeklyModel&) {}, true},
        {"repeat flag", [](WeeklyModel& m) { m.isInRepeatMode.reset(); }, false},
        {"frequency", [](WeeklyModel& m) { m.triggeredBy = 2; }, false},
        {"slot flag",
         [](WeeklyModel& m) {
             (*m.operations)[0] = slot(1, 8, 0, CleaningModeModel::regular, false);
         },
         false},
        {"slot time",
         [](WeeklyModel& m) { (*m.operations)[0] = slot(1, 8, 1, CleaningModeModel::regular); },
         false},
        {"slot mode",
         [](WeeklyModel& m) { (*m.operations)[0] = slot(1, 8, 0, CleaningModeModel::cove); },
         false},
        {"slot without date", [](WeeklyModel& m) { (*m.operations)[0]->date.reset(); }, false},
        {"cycle time only", [](WeeklyModel& m) { (*m.operations)[0]->cleaningMode->cycleTime = 5; },
         true},
        {"day index only", [](WeeklyModel& m) { (*m.operations)[0]->dayIndex = 6; }, true},
        {"one slot fewer", [](WeeklyModel& m) { m.operations->pop_back(); }, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        WeeklyModel a(week(), true, 1);
        WeeklyModel b(week(), true, 1);
        row.change(b);
        EXPECT_EQ(a.isEqual(b), row.equal);
    }
    // The two sides are not treated alike. A plan without a list is not equal even to itself, yet
    // an empty list on the left equals a missing one on the right, so the order of the operands
    // matters.
    WeeklyModel noList;
    EXPECT_FALSE(noList.isEqual(noList));
    WeeklyModel emptyList(WeeklyModel::Operations{}, false, 0);
    // An unset flag and frequency would already differ from false and 0, so both are filled in to
    // leave the list as the only difference.
    noList.isInRepeatMode = false;
    noList.triggeredBy = 0;
    EXPECT_TRUE(emptyList.isEqual(noList));
    EXPECT_FALSE(noList.isEqual(emptyList));
}

TEST_F(TimerModelTest, DelayEqualitySeesEveryChangeTheHostWouldSee) {
    const auto make = [](int h, int m, CleaningModeModel mode, bool enabled, int cycle = 120) {
        return DelayModel(std::make_shared<TaskOperation>(CleaningModeInfoModel(mode, cycle),
                                                          RobotDate::makeDelayStart(h, m), enabled),
                          1);
    };
    const DelayModel base = make(12, 0, CleaningModeModel::regular, true);
    EXPECT_EQ(base, make(12, 0, CleaningModeModel::regular, true));
    EXPECT_NE(base, make(12, 30, CleaningModeModel::regular, true));  // start time
    EXPECT_NE(base, make(12, 0, CleaningModeModel::cove, true));      // mode
    // The cycle time counts here, 90 against 120, unlike in the weekly comparison.
    EXPECT_NE(base, make(12, 0, CleaningModeModel::regular, true, 90));
    EXPECT_NE(base, make(12, 0, CleaningModeModel::regular, false));
    DelayModel longer = base;
    longer.triggeredBy = 3;
    EXPECT_NE(base, longer);
    EXPECT_EQ(DelayModel(), DelayModel());
    EXPECT_NE(DelayModel(nullptr, 1), base);
    // With std::optional, two empty values are equal and an empty one differs from any held value,
    // so "no delay" stays distinct from a delay with nothing set.
    EXPECT_EQ(std::optional<DelayModel>(), std::optional<DelayModel>());
    EXPECT_NE(std::optional<DelayModel>(), std::optional<DelayModel>(DelayModel()));
}

TEST_F(TimerModelTest, DelayHostFormAndText) {
    EXPECT_EQ(DelayModel().toDict(), (ValueMap{{"operation", Value()}, {"triggeredBy", Value()}}));
    EXPECT_EQ(DelayModel().toString(), "operation: triggeredBy:-1");
    // The operation is present but empty, so its own default text is embedded in the line. With no
    // operation at all, as above, that place stays blank.
    const DelayModel delay(std::make_shared<TaskOperation>(), 2);
    EXPECT_EQ(delay.toString(),
              "operation:isEnabled:false cleaningMode: day:-1 hours:-1 minutes:-1   triggeredBy:2");
    EXPECT_EQ(*delay.toDict().find("triggeredBy"), Value(2));
}

// Raw values run from 1 to 3. The neighbours on both sides, 0 and 4, give nullopt and are not
// forced to the nearest value.
TEST(QuickFeatureWeeklyTypesTest, RawValues) {
    EXPECT_EQ(quickFeatureWeeklyTypesFromRawValue(1), QuickFeatureWeeklyTypes::everyday);
    EXPECT_EQ(quickFeatureWeeklyTypesFromRawValue(3), QuickFeatureWeeklyTypes::every3Day);
    EXPECT_EQ(quickFeatureWeeklyTypesFromRawValue(0), std::nullopt);
    EXPECT_EQ(quickFeatureWeeklyTypesFromRawValue(4), std::nullopt);
    EXPECT_EQ(rawValue(QuickFeatureWeeklyTypes::every2Day), 2);
}

}  // namespace
}  // namespace quellarion
