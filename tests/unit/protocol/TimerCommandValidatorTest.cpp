/*
 * Sends timer requests for a delayed start, a weekly plan, a single day and the repeat switch
 * through the command lookup, and checks the status, the message and the model in the payload.
 * Tables of rows cover accepted and rejected arguments through runRows, while the tests about
 * times call getCommand themselves and compare slot dates. The results depend on three inputs: the
 * feature tree, the live state in m_live and the pinned robot clock. They have to be set before
 * the command is built, because default modes come from the live state and dates from the clock.
 */
#include "protocol/commands/TimerCommandValidator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "CommandFixtures.h"
#include "model/holders/TaskOperation.h"
#include "model/time/RobotDate.h"

namespace quellarion {
namespace {

using namespace std::chrono;
using Case = ApplicationCommand::Case;
using FT = FeatureType;
using ST = SubFeatureType;
using testing::CommandRow;
using testing::CommandTest;
using testing::FeatureTreeBuilder;
using testing::LiveState;

// The pinned robot clock: Tuesday 2026-01-06 10:59 robot-local.
constexpr auto kTuesday = 2026y / January / 6;

// Command arguments travel as a list, here with the map as its single element. The "not a map"
// rows put a bare value in the same position.
ValueList oneMap(ValueMap map) {
    return ValueList{Value(std::move(map))};
}

// std::get throws when the payload holds another type, so a wrong payload kind ends the test at
// once. The returned pointer shares ownership with the command's payload, which lets a test
// compare model identity as well as content.
std::shared_ptr<WeeklyModel> weeklyOf(const ApplicationCommand& c) {
    return std::get<std::shared_ptr<WeeklyModel>>(c.payload());
}

// Collects the weekdays whose slots are on. A slot without a flag counts as off, and an enabled
// slot without a weekday shows up as 0, which lies outside 1 to 7 and so breaks the comparison.
// Being a set, the result says nothing about slot order or duplicates.
std::set<int> enabledDays(const WeeklyModel& model) {
    std::set<int> days;
    for (const auto& op : model.operations.value_or(WeeklyModel::Operations{})) {
        if (op->isEnabled.value_or(false)) {
            days.insert(op->dayIndex.value_or(0));
        }
    }
    return days;
}

// Builds the weekly timer the session is given as the PWS's own: one slot per flag, repeat mode
// off, triggeredBy 1. The slots have no date and a null second argument, so they can only stand
// for "on", "off" or "flag not set" (nullopt). An empty list gives a timer that exists but has no
// slots.
std::shared_ptr<WeeklyModel> pwsWeekly(std::vector<std::optional<bool>> flags) {
    WeeklyModel::Operations ops;
    for (const auto& flag : flags) {
        ops.push_back(std::make_shared<TaskOperation>(std::nullopt, nullptr, flag));
    }
    return std::make_shared<WeeklyModel>(std::move(ops), false, 1);
}

// Finds slots by weekday instead of by position, so the same checks serve a seven-slot week and a
// single-day model. The ASSERT lines in expectSlotAt leave that helper alone: after a failure the
// calling test carries on with its next line.
class TimerCommandValidatorTest : public CommandTest {
  protected:
    // The slot of a weekday in a weekly model.
    static std::shared_ptr<TaskOperation> slotOf(const WeeklyModel& model, int day) {
        // The operations must be present, since they are dereferenced without a check. A slot with
        // an empty dayIndex matches no day, and the first match wins.
        for (const auto& op : *model.operations) {
            if (op->dayIndex == day) {
                return op;
            }
        }
        return nullptr;
    }
    // Checks that the slot of a weekday lies at a robot-local wall time.
    void expectSlotAt(const WeeklyModel& model, int day, year_month_day date, int h, int m) {
        const auto op = slotOf(model, day);
        ASSERT_TRUE(op) << "day " << day;
        // Both the date object and the value inside it can be absent, so each is tested before the
        // dereference below.
        ASSERT_TRUE(op->date && op->date->value()) << "day " << day;
        EXPECT_EQ(*op->date->value(), robotLocal(date, h, m)) << "day " << day;
        // slotOf matched the stored dayIndex, while this looks at the weekday from day(). Together
        // they catch a slot whose index and date disagree, such as index 4 on a date that is not a
        // Wednesday.
        EXPECT_EQ(op->day(), day) << "the date falls on the slot's weekday";
    }
};

// ---- delayed start ----

TEST_F(TimerCommandValidatorTest, DelayedStart) {
    // Cove is the one cleaning mode this robot is given, so "spot" in the rows below is a mode it
    // lacks.
    const auto cove = [](auto& b) {
        b.feature(FT::delay).sub(FT::cleaning_mode, ST::cleaning_mode_cove);
    };
    const auto next = [](LiveState& l) { l.nextCycle(CleaningModeModel::floorOnly); };
    // Leaving out the mode gives the two-element form of the request, passing one gives the
    // three-element form. The mode is a Value and not a string so that a row can send the wrong
    // type.
    const auto request = [](Value delay, Value enabled, std::optional<Value> mode = {}) {
        ValueMap map{{"delayTime", std::move(delay)}, {"isEnabled", std::move(enabled)}};
        if (mode) {
            map.set("mode", *mode);
        }
        return oneMap(std::move(map));
    };
    // The mode is captured by value because the returned check runs later, from the row table,
    // when this call's parameter is gone.
    const auto modeIs = [](CleaningModeModel mode) {
        return [mode](const ApplicationCommand& c) {
            const auto& delay = std::get<DelayModel>(c.payload());
            ASSERT_TRUE(delay.operation);
            EXPECT_EQ(delay.operation->cleaningMode->mode, mode);
        };
    };
    const char* kMessage =
        "Wrong arguments, Arguments need to be Dictionary with two elements, [delayTime : Int , "
        "isEnabled : Bool] or three elements [delayTime : Int , isEnabled : Bool, mode: String]";
    const char* kValue = "invalid value, can be one of three possible values 60 , 120 , 180";
    // Each row gives a name, the arguments, the features, the live state, the expected status and
    // message, and a payload check. An unsigned byte 60 fails on its type although 60 is a
    // permitted number; an int 90 has the right type and gets the value message. The mode is
    // settled from the request first and from the next cycle second: "Cove" succeeds with no next
    // cycle, while the number 3 is unusable and, with nothing to fall back on, gives the argument
    // message.
    const std::vector<CommandRow> rows{
        {"not a map", ValueList{Value(60)}, cove, next, "-90", kMessage, {}},
        {"delay as an unsigned byte",
         request(Value(static_cast<std::uint8_t>(60)), Value(true)),
         cove,
         next,
         "-90",
         kMessage,
         {}},
        {"90 minutes", request(Value(90), Value(true)), cove, next, "-90", kValue, {}},
        {"no mode takes the next cycle's", request(Value(120), Value(true)), cove, next, "1", "",
         modeIs(CleaningModeModel::floorOnly)},
        {"a mode the robot lacks takes the next cycle's",
         request(Value(60), Value(true), Value("spot")), cove, next, "1", "",
         modeIs(CleaningModeModel::floorOnly)},
        {"an offered mode needs no next cycle",
         request(Value(60), Value(true), Value("Cove")),
         cove,
         {},
         "1",
         "",
         modeIs(CleaningModeModel::cove)},
        {"no usable mode and no next cycle",
         request(Value(60), Value(true), Value(3)),
         cove,
         {},
         "-90",
         kMessage,
         {}},
    };
    runRows(AppCommand::setDelayTime, Case::delaySettings, rows);
}

// The start is the pinned 10:59 plus the delay: 60 minutes give 11:59, 120 give 12:59 and 180 give
// 13:59. triggeredBy is 1, 2 or 3 for these delays. The requests are switched off on purpose: the
// date is still filled in.
TEST_F(TimerCommandValidatorTest, DelayStartsThatManyMinutesFromNow) {
    struct Row {
        int minutes;
        int triggeredBy;
        int h;
        int m;
    };
    // These requests name no mode, so a next cycle has to supply one or the command would be
    // rejected.
    m_live.nextCycle(CleaningModeModel::cove);
    const auto features = FeatureTreeBuilder().feature(FT::delay).build();
    for (const auto& row : std::vector<Row>{{60, 1, 11, 59}, {120, 2, 12, 59}, {180, 3, 13, 59}}) {
        const auto result = getCommand(
            AppCommand::setDelayTime,
            oneMap(ValueMap{{"delayTime", Value(row.minutes)}, {"isEnabled", Value(false)}}),
            features);
        // Must stop here on failure, since the std::get below throws if the payload is not a
        // delay.
        ASSERT_TRUE(result.status.is(StatusCode::Case::Success)) << row.minutes;
        const auto& delay = std::get<DelayModel>(result.command.payload());
        EXPECT_EQ(delay.triggeredBy, row.triggeredBy);
        ASSERT_TRUE(delay.operation && delay.operation->date);
        EXPECT_EQ(delay.operation->date->value(), robotLocal(kTuesday, row.h, row.m));
        EXPECT_EQ(delay.operation->isEnabled, false);
        // A delayed start is tied to its date alone and carries no weekday index.
        EXPECT_FALSE(delay.operation->dayIndex);
    }
}

// ---- weekly timer ----

ValueList weeklyRequest(Value frequency, bool enabled, std::optional<int> h = {},
                        std::optional<int> m = {}) {
    ValueMap map{{"frequency", std::move(frequency)},
                 {"isEnabled", Value(enabled)},
                 {"repeatMode", Value(true)}};
    // Hours and minutes are added independently, so a test can send one without the other and see
    // that an incomplete time is treated as no time.
    if (h) {
        map.set("hours", Value(*h));
    }
    if (m) {
        map.set("minutes", Value(*m));
    }
    return oneMap(std::move(map));
}

TEST_F(TimerCommandValidatorTest, WeeklyTimer) {
    const auto quick = [](auto& b) { b.sub(FT::weekly, ST::quick_weekly); };
    const auto next = [](LiveState& l) { l.nextCycle(CleaningModeModel::waterLine); };
    // The expected days are captured by value, since the check outlives this call. It wants seven
    // slots whatever the frequency: days that are not part of the plan stay in the model as
    // disabled slots, each with its mode.
    const auto days = [](std::set<int> expected, int triggeredBy) {
        return [=](const ApplicationCommand& c) {
            const auto model = weeklyOf(c);
            // The loop below indexes up to position 6, so a shorter list must end the check here.
            // Weekday d sits at position d - 1, with Sunday as 1.
            ASSERT_EQ(model->operations->size(), 7U);
            for (int d = 1; d <= 7; ++d) {
                EXPECT_EQ((*model->operations)[d - 1]->dayIndex, d);
                EXPECT_EQ((*model->operations)[d - 1]->cleaningMode->mode,
                          CleaningModeModel::waterLine);
            }
            EXPECT_EQ(enabledDays(*model), expected);
            EXPECT_EQ(model->triggeredBy, triggeredBy);
            EXPECT_EQ(model->isInRepeatMode, true);
        };
    };
    const char* kMessage =
        "Wrong arguments, Arguments need to be Dictionary with three or five elements, "
        "[frequency : Int , isEnabled : Bool, repeatMode : Bool] or [frequency : Int , isEnabled "
        ": Bool, repeatMode : Bool , hours: Int, minutes: Int]";
    const char* kFrequency =
        "Wrong arguments, frequency sould be can be one of three Int possible values 1 , 2 , 3";
    // Without a time the first slot is 11:00, still today, so counting starts on Tuesday, day 3.
    // Steps of two give 3, 5, 7 and 9, which wraps to 2; steps of three give 3, 6 and 9, again 2.
    // A missing next cycle is reported before a bad frequency, as the two rows with 4 show.
    // Switching off gives triggeredBy 4 in place of the requested frequency 2.
    const std::vector<CommandRow> rows{
        {"not a map", ValueList{Value(true)}, quick, next, "-90", kMessage, {}},
        {"frequency as a double",
         weeklyRequest(Value(2.0), true),
         quick,
         next,
         "-90",
         kMessage,
         {}},
        {"frequency 4 without a next cycle",
         weeklyRequest(Value(4), true),
         quick,
         {},
         "-90",
         kMessage,
         {}},
        {"frequency 4", weeklyRequest(Value(4), true), quick, next, "-90", kFrequency, {}},
        {"frequency 0", weeklyRequest(Value(0), true), quick, next, "-90", kFrequency, {}},
        {"every day", weeklyRequest(Value(1), true), quick, next, "1", "",
         days({1, 2, 3, 4, 5, 6, 7}, 1)},
        {"every second day from Tuesday", weeklyRequest(Value(2), true), quick, next, "1", "",
         days({3, 5, 7, 2}, 2)},
        {"every third day from Tuesday", weeklyRequest(Value(3), true), quick, next, "1", "",
         days({3, 6, 2}, 3)},
        {"switched off", weeklyRequest(Value(2), false), quick, next, "1", "", days({}, 4)},
    };
    runRows(AppCommand::setWeeklyTimer, Case::weeklyTimerSettings, rows);
}

TEST_F(TimerCommandValidatorTest, WeeklySlotTimes) {
    struct Row {
        const char* name;
        std::optional<int> h;
        std::optional<int> m;
        // Where the Tuesday (today) and Wednesday slots land.
        year_month_day tuesday;
        // Wednesday is checked beside Tuesday because only today's slot depends on whether the
        // time has passed; tomorrow's date is the same in each row.
        year_month_day wednesday;
        int slotH;
        int slotM;
    };
    const auto tue = kTuesday;
    // At 10:59 a request for 8:00 is too late for today, so the Tuesday slot moves seven days,
    // from the 6th to the 13th.
    const auto nextTue = 2026y / January / 13;
    const auto wed = 2026y / January / 7;
    const std::vector<Row> rows{
        // 10:59 now: a minute later is 11:00, later today.
        {"no time", {}, {}, tue, wed, 11, 0},
        {"hours without minutes", 15, {}, tue, wed, 11, 0},
        {"the current time moves a minute on", 10, 59, tue, wed, 11, 0},
        {"later today", 14, 30, tue, wed, 14, 30},
        {"earlier today lands next week", 8, 0, nextTue, wed, 8, 0},
    };
    m_live.nextCycle(CleaningModeModel::cove);
    const auto features = FeatureTreeBuilder().sub(FT::weekly, ST::quick_weekly).build();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Frequency 1 enables each day, so the Tuesday and Wednesday slots are both part of the
        // plan.
        const auto result = getCommand(AppCommand::setWeeklyTimer,
                                       weeklyRequest(Value(1), true, row.h, row.m), features);
        ASSERT_TRUE(result.status.is(StatusCode::Case::Success));
        const auto model = weeklyOf(result.command);
        expectSlotAt(*model, 3, row.tuesday, row.slotH, row.slotM);
        expectSlotAt(*model, 4, row.wednesday, row.slotH, row.slotM);
    }
}

// With the clock at 23:59 the extra minute changes the weekday too, so the count has to start from
// the shifted moment. From Wednesday, day 4, steps of two give 4, 6, 8 and 10, which wrap to 4, 6,
// 1 and 3. Tuesday is then the last day of the plan, six days after the 7th.
TEST_F(TimerCommandValidatorTest, AMinuteFromNowCarriesPastMidnight) {
    pinRobotTime(kTuesday, 23, 59);
    m_live.nextCycle(CleaningModeModel::cove);
    const auto features = FeatureTreeBuilder().sub(FT::weekly, ST::quick_weekly).build();
    // No time at all and the current time given explicitly must lead to the same slots.
    for (const auto& args :
         {weeklyRequest(Value(2), true), weeklyRequest(Value(2), true, 23, 59)}) {
        const auto result = getCommand(AppCommand::setWeeklyTimer, args, features);
        ASSERT_TRUE(result.status.is(StatusCode::Case::Success));
        const auto model = weeklyOf(result.command);
        // The first slot is Wednesday 00:00, a minute from now, not next Tuesday.
        expectSlotAt(*model, 4, 2026y / January / 7, 0, 0);
        expectSlotAt(*model, 3, 2026y / January / 13, 0, 0);
        EXPECT_EQ(enabledDays(*model), (std::set<int>{4, 6, 1, 3}));
    }
}

TEST_F(TimerCommandValidatorTest, TodayIsTheRobotsWeekday) {
    // Wednesday 09:00 at the pool (GMT+14) is still Tuesday 14:00 on the device (GMT-5).
    pinRobotTime(2026y / January / 7, 9, 0, 14 * 60);
    m_live.nextCycle(CleaningModeModel::cove);
    const auto features = FeatureTreeBuilder().sub(FT::weekly, ST::quick_weekly).build();
    const auto result =
        getCommand(AppCommand::setWeeklyTimer, weeklyRequest(Value(3), true), features);
    ASSERT_TRUE(result.status.is(StatusCode::Case::Success));
    const auto model = weeklyOf(result.command);
    // Counting in threes from the robot's Wednesday gives 4, 7 and 10, which wraps to 3. Starting
    // from the device's Tuesday would give 3, 6 and 2 instead.
    EXPECT_EQ(enabledDays(*model), (std::set<int>{4, 7, 3}));
    expectSlotAt(*model, 4, 2026y / January / 7, 9, 1);
}

// ---- single day ----

ValueList dayRequest(ValueMap day, bool repeat = false) {
    // The day is a map nested inside the request map, with the repeat flag beside it and not in
    // it.
    return oneMap(ValueMap{{"repeatMode", Value(repeat)}, {"day", Value(std::move(day))}});
}

TEST_F(TimerCommandValidatorTest, SingleDay) {
    const auto regular = [](auto& b) {
        b.sub(FT::weekly, ST::regular_weekly).sub(FT::cleaning_mode, ST::cleaning_mode_cove);
    };
    const auto smart = [](auto& b) {
        b.sub(FT::weekly, ST::smart_weekly).sub(FT::cleaning_mode, ST::cleaning_mode_cove);
    };
    // A single-day request needs both a next cycle and the PWS's weekly timer in the session. The
    // rows that take one away expect the internal-data message.
    const auto known = [](LiveState& l) {
        l.nextCycle(CleaningModeModel::floorOnly).weekly(pwsWeekly({true}));
    };
    const auto friday = [](std::optional<Value> mode) {
        ValueMap day{{"dayIndex", Value(6)},
                     {"isEnabled", Value(true)},
                     {"hours", Value(9)},
                     {"minutes", Value(30)}};
        if (mode) {
            day.set("mode", *mode);
        }
        return dayRequest(std::move(day), true);
    };
    // A single-day command carries just the one changed slot, with triggeredBy 0. The repeat flag
    // comes from the request: the stored timer has it off, yet true is expected.
    const auto modeIs = [](CleaningModeModel mode) {
        return [mode](const ApplicationCommand& c) {
            const auto model = weeklyOf(c);
            ASSERT_EQ(model->operations->size(), 1U);
            EXPECT_EQ(model->operations->front()->cleaningMode->mode, mode);
            EXPECT_EQ(model->triggeredBy, 0);
            EXPECT_EQ(model->isInRepeatMode, true);
        };
    };
    // A rejected request still carries a weekly model, one with no slots, so weeklyOf can read the
    // payload of a failed command here.
    const auto placeholder = [](const ApplicationCommand& c) {
        EXPECT_TRUE(weeklyOf(c)->operations->empty());
    };
    const char* kMessage =
        "Wrong arguments, Arguments need to be Dictionary with 2 elements, [repeatMode : Bool , "
        "day : [String:Any?]] when day dict need to contains two or up to five elements - "
        "[dayIndex : Int , isEnabled : Bool , (optional) hours: Int, minutes: Int , (optional) "
        "mode : String]";
    const char* kInternal = "issue with internal data";
    const ValueMap noIndex{{"isEnabled", Value(true)}};
    // The same map without a dayIndex gives the argument message when the session is complete and
    // the internal message when the next cycle is missing, so session data is checked first. A
    // requested mode counts only with smart_weekly: "cove" is ignored under regular_weekly, and
    // under smart_weekly "spot" falls back to the next cycle's mode.
    const std::vector<CommandRow> rows{
        {"day not a map", oneMap(ValueMap{{"repeatMode", Value(true)}, {"day", Value("Friday")}}),
         regular, known, "-90", kMessage, placeholder},
        {"no dayIndex", dayRequest(noIndex), regular, known, "-90", kMessage, placeholder},
        {"no next cycle wins over the day map", dayRequest(noIndex), regular,
         [](LiveState& l) { l.weekly(pwsWeekly({true})); }, "-90", kInternal, placeholder},
        {"no PWS weekly timer", friday({}), regular,
         [](LiveState& l) { l.nextCycle(CleaningModeModel::floorOnly); }, "-90", kInternal,
         placeholder},
        {"a PWS weekly timer of another type", friday({}), regular,
         [](LiveState& l) {
             l.nextCycle(CleaningModeModel::floorOnly);
             // Stores a value of a different type under the weekly timer's key. It must be treated
             // like a missing timer.
             l.session().setInternalParam(InternalDataParams::weeklyModel,
                                          std::vector<QuickModeFeatureModel>{});
         },
         "-90", kInternal, placeholder},
        {"without smart_weekly the mode is not read", friday(Value("cove")), regular, known, "1",
         "", modeIs(CleaningModeModel::floorOnly)},
        {"with smart_weekly an offered mode", friday(Value("cove")), smart, known, "1", "",
         modeIs(CleaningModeModel::cove)},
        {"with smart_weekly a mode the robot lacks", friday(Value("spot")), smart, known, "1", "",
         modeIs(CleaningModeModel::floorOnly)},
    };
    runRows(AppCommand::setSingleDayTimer, Case::weeklySingleDay, rows);
}

// Each row sets the clock, sends a weekday and time, and names the slot expected. The expected
// weekday has its own column because it can differ from the requested one: Saturday, 7, at 23:59
// becomes Sunday, 1, at 00:00, and both the index and the date have to move.
TEST_F(TimerCommandValidatorTest, SingleDaySlotTimes) {
    struct Row {
        const char* name;
        year_month_day today;
        int nowH;
        int nowM;
        int dayIndex;
        int h;
        int m;
        int slotDay;
        year_month_day slotDate;
        int slotH;
        int slotM;
    };
    const std::vector<Row> rows{
        {"Friday 09:30", kTuesday, 10, 59, 6, 9, 30, 6, 2026y / January / 9, 9, 30},
        {"today at the current time", kTuesday, 10, 59, 3, 10, 59, 3, kTuesday, 11, 0},
        // Saturday 23:59 plus a minute is Sunday 00:00: the slot moves to Sunday.
        {"Saturday at the current time before midnight", 2026y / January / 10, 23, 59, 7, 23, 59, 1,
         2026y / January / 11, 0, 0},
    };
    const auto features = FeatureTreeBuilder().sub(FT::weekly, ST::regular_weekly).build();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        pinRobotTime(row.today, row.nowH, row.nowM);
        // The fixture is shared by the rows, so the live state is cleared before it is filled
        // again and nothing carries over.
        m_live.reset();
        // A weekly timer without slots is enough: it has to exist, but the new slot does not come
        // from it.
        m_live.nextCycle(CleaningModeModel::cove).weekly(pwsWeekly({}));
        const auto result = getCommand(AppCommand::setSingleDayTimer,
                                       dayRequest(ValueMap{{"dayIndex", Value(row.dayIndex)},
                                                           {"isEnabled", Value(false)},
                                                           {"hours", Value(row.h)},
                                                           {"minutes", Value(row.m)}}),
                                       features);
        ASSERT_TRUE(result.status.is(StatusCode::Case::Success));
        const auto model = weeklyOf(result.command);
        ASSERT_EQ(model->operations->size(), 1U);
        EXPECT_EQ(model->operations->front()->isEnabled, false);
        expectSlotAt(*model, row.slotDay, row.slotDate, row.slotH, row.slotM);
    }
}

// ---- repeat mode ----

TEST_F(TimerCommandValidatorTest, RepeatMode) {
    const auto weekly = [](auto& b) { b.feature(FT::weekly); };
    const auto pws = [](std::vector<std::optional<bool>> flags) {
        return [flags](LiveState& l) { l.weekly(pwsWeekly(flags)); };
    };
    // The slot count and triggeredBy 1 are those of the stored timer, so this also checks that the
    // command keeps the rest of the timer and changes the repeat flag alone.
    const auto repeatIs = [](bool expected, std::size_t slots) {
        return [=](const ApplicationCommand& c) {
            const auto model = weeklyOf(c);
            EXPECT_EQ(model->isInRepeatMode, expected);
            EXPECT_EQ(model->operations->size(), slots);
            EXPECT_EQ(model->triggeredBy, 1);
        };
    };
    const char* kMessage = "Wrong arguments, Arguments need to be bool";
    // Turning repeat on needs at least one enabled slot. With {false, nullopt} there is none, as
    // an unset flag counts as off, so the status is -166 with an empty message and a model whose
    // repeat flag stays false; {false, true} succeeds. A missing timer gives the same message as
    // an argument that is not a boolean.
    const std::vector<CommandRow> rows{
        {"not a boolean", ValueList{Value(1)}, weekly, pws({true}), "-90", kMessage, {}},
        {"no PWS weekly timer", ValueList{Value(true)}, weekly, {}, "-90", kMessage, {}},
        {"no slots", ValueList{Value(true)}, weekly, pws({}), "-166", "", repeatIs(false, 0)},
        {"no slot enabled", ValueList{Value(true)}, weekly, pws({false, std::nullopt}), "-166", "",
         repeatIs(false, 2)},
        {"one slot enabled", ValueList{Value(true)}, weekly, pws({false, true}), "1", "",
         repeatIs(true, 2)},
        {"switched off", ValueList{Value(false)}, weekly, pws({true}), "1", "", repeatIs(false, 1)},
    };
    runRows(AppCommand::setWeeklyRepeat, Case::isRepeatMode, rows);
}

// The command's model must be a separate object. If the stored timer were edited in place, it
// would show repeat mode on before the PWS had accepted the change.
TEST_F(TimerCommandValidatorTest, RepeatModeWorksOnACopy) {
    const auto own = pwsWeekly({true});
    m_live.weekly(own);
    const auto result = getCommand(AppCommand::setWeeklyRepeat, ValueList{Value(true)},
                                   FeatureTreeBuilder().feature(FT::weekly).build());
    ASSERT_TRUE(result.status.is(StatusCode::Case::Success));
    EXPECT_NE(weeklyOf(result.command), own);
    EXPECT_EQ(own->isInRepeatMode, false);
}

}  // namespace
}  // namespace quellarion
