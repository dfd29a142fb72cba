/*
 * Checks how a received weekly settings section becomes a model of seven day slots and how a model
 * becomes a section again. Incoming sections are built through the object registry, then read
 * either as slots or through toDict, which may fill absent days from the weekly model cached in
 * CloudLinkState. Outgoing sections start from a hand-made model. Slot positions depend on the
 * device's first weekday and dates on the device clock and the robot's time zone, so a test sets
 * these before it parses.
 */
#include "model/state/WeeklySettingsObject.h"

#include <gtest/gtest.h>

#include <chrono>

#include "model/link/CloudLinkState.h"
#include "model/time/RobotDate.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using namespace std::chrono;

Instant utc(year_month_day day, int h, int m) {
    return sys_days(day) + hours(h) + minutes(m);
}

constexpr auto kTuesday = 2026y / January / 6;

// The flag is passed as a Value so that a test can send either 1 or true. Hours and minutes go in
// unchecked, which lets a test build a time such as 25:61.
Value day(Value isEnabled, int h, int m, const char* mode) {
    return Value(ValueMap{{"isEnabled", std::move(isEnabled)},
                          {"time", Value(ValueMap{{"hours", Value(h)}, {"minutes", Value(m)}})},
                          {"cleaningMode", Value(ValueMap{{"mode", Value(mode)}})}});
}

// The device pinned at Tuesday 2026-01-06 10:59 in GMT-5, the robot in the same
// zone; the week starts on Monday unless a test says otherwise.
class WeeklySettingsObjectTest : public ::testing::Test {
  protected:
    // The zone is in minutes, so -300 is GMT-5. Both fakes are in place before a test body runs,
    // because parsing reads the calendar and the zone.
    WeeklySettingsObjectTest() {
        m_runtime.runtime().setLayer<platform::DeviceCalendar>(m_device);
        m_session->timeZone = -300;
    }

    // Goes through the registry rather than a constructor, so the topic and section name are
    // tested too. The check is an EXPECT because ASSERT macros need a function that returns void.
    std::shared_ptr<WeeklySettingsObject> parse(const ValueMap& section) {
        auto object =
            std::dynamic_pointer_cast<WeeklySettingsObject>(AWSObjectRegistry::shared()->makeObject(
                AWSTopicTable::staticTopic, "weeklySettings", Value(section)));
        EXPECT_TRUE(object);
        return object;
    }

    // Members are built in this order and destroyed in reverse, so the runtime exists before the
    // session fake is installed and outlives it.
    testing::ScopedRuntime m_runtime;
    std::shared_ptr<platform::FakeDeviceCalendar> m_device =
        std::make_shared<platform::FakeDeviceCalendar>();
    std::shared_ptr<testing::FakeSessionReader> m_session = testing::FakeSessionReader::install();
};

TEST_F(WeeklySettingsObjectTest, EmptySectionGivesSevenDefaultSlots) {
    auto object = parse({});
    ASSERT_TRUE(object->weeklyData && object->weeklyData->operations);
    const auto& slots = *object->weeklyData->operations;
    ASSERT_EQ(slots.size(), 7u);
    for (const auto& slot : slots) {
        // Comparing the optional with false also demands that it is set, since an empty optional
        // is not equal to false.
        EXPECT_EQ(slot->isEnabled, false);
        EXPECT_FALSE(slot->date);
        EXPECT_FALSE(slot->dayIndex);
        ASSERT_TRUE(slot->cleaningMode && slot->cleaningMode->mode);
        EXPECT_EQ(*slot->cleaningMode->mode, CleaningModeModel::regular);
    }
    // Compares pointers. If the slots shared one object, filling one day would change the others.
    EXPECT_NE(slots[0], slots[1]) << "separate slot objects";
    EXPECT_EQ(object->weeklyData->isInRepeatMode, false);
    EXPECT_EQ(object->weeklyData->triggeredBy, 0);
}

// The dayIndex names the weekday, 1 for Sunday and 2 for Monday, while the position in the list
// follows the device. A first weekday of 1 puts Sunday at 0; both 2 and 7 are expected to give the
// Monday-first order, with Sunday at 6.
TEST_F(WeeklySettingsObjectTest, SlotPositionsFollowTheDeviceWeek) {
    struct Case {
        int firstWeekday;
        std::size_t sundayAt;
        std::size_t mondayAt;
    };
    for (const auto& c : {Case{1, 0, 1}, Case{2, 6, 0}, Case{7, 6, 0}}) {
        m_device->setFirstWeekday(c.firstWeekday);
        auto object = parse(
            {{"sunday", day(Value(1), 9, 0, "all")}, {"monday", day(Value(true), 8, 30, "floor")}});
        const auto& slots = *object->weeklyData->operations;
        EXPECT_EQ(slots[c.sundayAt]->dayIndex, 1) << c.firstWeekday;
        EXPECT_EQ(slots[c.mondayAt]->dayIndex, 2) << c.firstWeekday;
        EXPECT_EQ(slots[c.mondayAt]->hours(), 8);
        EXPECT_EQ(slots[c.mondayAt]->minutes(), 30);
        EXPECT_EQ(slots[c.mondayAt]->cleaningMode->mode, CleaningModeModel::floorOnly);
        EXPECT_EQ(slots[c.mondayAt]->isEnabled, true);
    }
}

// A time still ahead today keeps today's date: 11:00 is one minute away and gives 16:00 UTC. A
// time equal to now counts as past, so 10:59 moves to the 13th. The invalid 25:61 is read as 0:00
// of the named day, not rolled over into Wednesday; Tuesday's midnight has passed, hence the 13th
// at 05:00 UTC.
TEST_F(WeeklySettingsObjectTest, SlotLandsOnTheNextOccurrenceInRobotTime) {
    struct Case {
        const char* key;
        int h;
        int m;
        Instant expected;
    };
    // Now: Tuesday 10:59 robot time (15:59 UTC).
    const std::vector<Case> cases = {
        {"tuesday", 11, 0, utc(kTuesday, 16, 0)},
        {"tuesday", 10, 59, utc(2026y / January / 13, 15, 59)},
        {"monday", 7, 0, utc(2026y / January / 12, 12, 0)},
        {"wednesday", 0, 0, utc(2026y / January / 7, 5, 0)},
        {"tuesday", 25, 61, utc(2026y / January / 13, 5, 0)},
    };
    for (const auto& c : cases) {
        auto object = parse({{c.key, day(Value(1), c.h, c.m, "all")}});
        std::shared_ptr<TaskOperation> found;
        // The section names one day, and default slots have no date, so the dated slot is the one
        // under test. Searching for it keeps the test independent of slot positions.
        for (const auto& slot : *object->weeklyData->operations) {
            if (slot->date) {
                found = slot;
            }
        }
        ASSERT_TRUE(found) << c.key;
        EXPECT_EQ(found->date->value(), c.expected) << c.key << " " << c.h << ":" << c.m;
    }
}

// A day is taken whole or not at all. Each of the first three cases drops one needed value and the
// last two give a value the wrong type; in all five the slot must stay at its default, even where
// the flag was readable.
TEST_F(WeeklySettingsObjectTest, IncompleteDayKeepsTheDefaultSlot) {
    const std::vector<std::pair<const char*, Value>> cases = {
        {"noFlag",
         Value(ValueMap{{"time", Value(ValueMap{{"hours", Value(8)}, {"minutes", Value(0)}})},
                        {"cleaningMode", Value(ValueMap{{"mode", Value("all")}})}})},
        {"noMinutes", Value(ValueMap{{"isEnabled", Value(1)},
                                     {"time", Value(ValueMap{{"hours", Value(8)}})},
                                     {"cleaningMode", Value(ValueMap{{"mode", Value("all")}})}})},
        {"noMode",
         Value(ValueMap{{"isEnabled", Value(1)},
                        {"time", Value(ValueMap{{"hours", Value(8)}, {"minutes", Value(0)}})},
                        {"cleaningMode", Value(ValueMap{{"cycleTime", Value(60)}})}})},
        {"timeAsText", Value(ValueMap{{"isEnabled", Value(1)},
                                      {"time", Value("08:00")},
                                      {"cleaningMode", Value(ValueMap{{"mode", Value("all")}})}})},
        {"dayAsList", Value(ValueList{Value(1)})},
    };
    for (const auto& [name, value] : cases) {
        auto object = parse({{"thursday", value}});
        for (const auto& slot : *object->weeklyData->operations) {
            EXPECT_FALSE(slot->date) << name;
            EXPECT_EQ(slot->isEnabled, false) << name;
        }
    }
}

// The numeric flag 1 becomes true, and the fraction in 2.7 is cut off, giving 2 rather than a
// rounded 3.
TEST_F(WeeklySettingsObjectTest, FlagAndFrequencyReachTheModel) {
    auto object = parse({{"isInRepeatMode", Value(1)}, {"triggeredBy", Value(2.7)}});
    EXPECT_EQ(object->weeklyData->isInRepeatMode, true);
    EXPECT_EQ(object->weeklyData->triggeredBy, 2);
}

// ---------------------------------------------------------------- completion

// Every day of a week, enabled on odd days, with its own time and mode.
ValueMap fullWeek() {
    // Two settings and seven days make nine keys, a count the completion tests rely on. Times and
    // modes differ from day to day so that a swapped day shows up. Day flags are bools because
    // that is the form compared with toDict's result.
    return {{"isInRepeatMode", Value(1)},
            {"triggeredBy", Value(1)},
            {"sunday", day(Value(true), 9, 0, "all")},
            {"monday", day(Value(false), 8, 10, "floor")},
            {"tuesday", day(Value(true), 7, 20, "short")},
            {"wednesday", day(Value(false), 6, 30, "wall")},
            {"thursday", day(Value(true), 5, 40, "cove")},
            {"friday", day(Value(false), 4, 50, "ultra")},
            {"saturday", day(Value(true), 3, 5, "water")}};
}

TEST_F(WeeklySettingsObjectTest, PartialSectionIsCompletedWithTheRightDays) {
    // The cached model comes from a full section parsed on the same device; a
    // later partial section must find each cached day under its own name.
    for (int firstWeekday : {1, 2}) {
        // The calendar must be set before the cached week is parsed, since the cached slots are
        // known by position. Position 0 is Sunday in the first round and Monday in the second.
        m_device->setFirstWeekday(firstWeekday);
        CloudLinkState::current()->setTempWeeklyModel(parse(fullWeek())->weeklyData);

        // Differs from the cached Monday in flag, time and mode, so a cached value replacing it
        // would be noticed.
        const Value published = day(Value(true), 12, 15, "spot");
        auto object = parse({{"triggeredBy", Value(1)}, {"monday", published}});
        ValueMap dict = object->toDict();

        ASSERT_NE(dict.find("monday"), nullptr);
        EXPECT_EQ(*dict.find("monday"), published) << "the published day stays as published";
        // The section did not send this flag, so it must come from the cached model, where the 1
        // has become true.
        EXPECT_EQ(*dict.find("isInRepeatMode"), Value(true));
        ValueMap week = fullWeek();
        for (const char* key :
             {"sunday", "tuesday", "wednesday", "thursday", "friday", "saturday"}) {
            ASSERT_NE(dict.find(key), nullptr) << key;
            EXPECT_EQ(*dict.find(key), *week.find(key))
                << key << " on first weekday " << firstWeekday;
        }
    }
}

// With a full week cached, a missing "friday" in the result proves that nothing was filled in. The
// frequency cases are out of range, fractional, text or absent. The last two sections have a valid
// frequency but already hold nine or more keys.
TEST_F(WeeklySettingsObjectTest, CompletionTakesPlaceOnlyForAPartialSectionWithAFrequency) {
    CloudLinkState::current()->setTempWeeklyModel(parse(fullWeek())->weeklyData);
    ValueMap nineKeys = fullWeek();
    // Replacing a day leaves the count at nine. The unreadable Friday is then left out of the
    // result and not taken from the cache.
    nineKeys.set("friday", Value("not a day"));
    ValueMap tenKeys = fullWeek();
    // Nine keys less one plus two makes ten, so the section counts as full by its size although a
    // day is missing.
    tenKeys.erase("friday");
    tenKeys.set("extra1", Value(1));
    tenKeys.set("extra2", Value(1));
    const std::vector<std::pair<const char*, ValueMap>> cases = {
        {"frequency4", {{"triggeredBy", Value(4)}, {"monday", day(Value(1), 1, 1, "all")}}},
        {"frequencyNegative", {{"triggeredBy", Value(-1)}, {"monday", day(Value(1), 1, 1, "all")}}},
        {"frequencyFraction",
         {{"triggeredBy", Value(1.5)}, {"monday", day(Value(1), 1, 1, "all")}}},
        {"frequencyAsText", {{"triggeredBy", Value("1")}, {"monday", day(Value(1), 1, 1, "all")}}},
        {"noFrequency", {{"monday", day(Value(1), 1, 1, "all")}}},
        {"nineKeys", nineKeys},
        {"tenKeysWithoutFriday", tenKeys},
    };
    for (const auto& [name, section] : cases) {
        auto dict = parse(section)->toDict();
        EXPECT_EQ(dict.find("friday"), nullptr) << name;
        // The two large sections bring their own Sunday, so this second check applies to the short
        // ones.
        if (!section.contains("sunday")) {
            EXPECT_EQ(dict.find("sunday"), nullptr) << name;
        }
    }
    // Frequency 0 with no cached model: the section must come back with its own key alone.
    CloudLinkState::current()->setTempWeeklyModel(nullptr);
    EXPECT_EQ(parse({{"triggeredBy", Value(0)}})->toDict().keys(),
              std::vector<std::string>{"triggeredBy"})
        << "nothing to complete from";
}

TEST_F(WeeklySettingsObjectTest, CompletionGivesSlotsWithoutADateTheNoTimeMark) {
    // A single slot with neither date nor mode. The repeat flag is left unset, so the completed
    // section must not contain it.
    auto cached = std::make_shared<WeeklyModel>();
    cached->operations = WeeklyModel::Operations{
        std::make_shared<TaskOperation>(std::nullopt, nullptr, std::optional<bool>(true))};
    CloudLinkState::current()->setTempWeeklyModel(cached);
    auto dict = parse({{"triggeredBy", Value(3)}})->toDict();
    ASSERT_NE(dict.find("monday"), nullptr) << "position 0 is Monday on a Monday-first device";
    EXPECT_EQ(
        *dict.find("monday"),
        Value(ValueMap{{"isEnabled", Value(true)},
                       {"time", Value(ValueMap{{"hours", Value(255)}, {"minutes", Value(255)}})}}));
    // The other six positions do not exist in the cached list, and no days are made up for them.
    EXPECT_EQ(dict.keys(), (std::vector<std::string>{"triggeredBy", "monday"}));
}

// ---------------------------------------------------------------- outgoing

std::shared_ptr<TaskOperation> slot(std::optional<Instant> at, std::optional<int> dayIndex,
                                    std::optional<CleaningModeModel> mode, std::optional<bool> on) {
    // An absent argument leaves its field unset, which lets a case drop exactly one part of a
    // complete slot.
    auto s = std::make_shared<TaskOperation>();
    if (at) {
        s->date = RobotDate::make(*at);
    }
    s->dayIndex = dayIndex;
    if (mode) {
        // The 90 does not appear in the expected sections, which carry just the mode.
        s->cleaningMode = CleaningModeInfoModel(*mode, 90);
    }
    s->isEnabled = on;
    return s;
}

TEST_F(WeeklySettingsObjectTest, OutgoingSectionCarriesTheFirstSlotUnderItsDay) {
    // 13:30 UTC less 300 minutes is 8:30 in robot time, the time expected in the section.
    const Instant tuesday0830 = utc(kTuesday, 13, 30);
    const ValueMap tuesday{{"isEnabled", Value(true)},
                           {"time", Value(ValueMap{{"hours", Value(8)}, {"minutes", Value(30)}})},
                           {"cleaningMode", Value(ValueMap{{"mode", Value("floor")}})}};
    struct Case {
        const char* name;
        std::shared_ptr<TaskOperation> first;
        ValueMap expected;
    };
    // A slot without a date is still sent, with 255 for hours and minutes. Without a day index
    // from 1 to 7, a mode or a flag, the day is left out and the frequency goes alone.
    const std::vector<Case> cases = {
        {"tuesday",
         slot(tuesday0830, 3, CleaningModeModel::floorOnly, true),
         {{"triggeredBy", Value(2)}, {"tuesday", Value(tuesday)}}},
        {"noDate",
         slot(std::nullopt, 7, CleaningModeModel::regular, false),
         {{"triggeredBy", Value(2)},
          {"saturday",
           Value(ValueMap{{"isEnabled", Value(false)},
                          {"time", Value(ValueMap{{"hours", Value(255)}, {"minutes", Value(255)}})},
                          {"cleaningMode", Value(ValueMap{{"mode", Value("all")}})}})}}},
        {"noDayIndex",
         slot(tuesday0830, std::nullopt, CleaningModeModel::floorOnly, true),
         {{"triggeredBy", Value(2)}}},
        {"dayIndexOutOfRange",
         slot(tuesday0830, 8, CleaningModeModel::floorOnly, true),
         {{"triggeredBy", Value(2)}}},
        {"noMode", slot(tuesday0830, 3, std::nullopt, true), {{"triggeredBy", Value(2)}}},
        {"noFlag",
         slot(tuesday0830, 3, CleaningModeModel::floorOnly, std::nullopt),
         {{"triggeredBy", Value(2)}}},
    };
    for (const auto& c : cases) {
        // The second slot is a complete Wednesday and the repeat flag is set, yet neither may
        // appear in the section.
        auto model = std::make_shared<WeeklyModel>(
            WeeklyModel::Operations{c.first, slot(tuesday0830, 4, CleaningModeModel::spot, true)},
            true, 2);
        auto object = WeeklySettingsObject::toObject(model);
        ASSERT_TRUE(object) << c.name;
        EXPECT_EQ(object->toDict(), c.expected) << c.name;
    }
    // A null model gives a null object, while an empty model gives an object with an empty
    // section.
    EXPECT_EQ(WeeklySettingsObject::toObject(nullptr), nullptr);
    EXPECT_TRUE(WeeklySettingsObject::toObject(std::make_shared<WeeklyModel>())->toDict().empty());
}

// The flag is false here to show that a set false is sent, whereas an unset flag gives an empty
// section. The slot and the frequency 3 must stay out.
TEST_F(WeeklySettingsObjectTest, RepeatSectionCarriesOnlyTheFlag) {
    auto model = std::make_shared<WeeklyModel>(
        WeeklyModel::Operations{slot(utc(kTuesday, 13, 30), 3, CleaningModeModel::spot, true)},
        false, 3);
    EXPECT_EQ(WeeklySettingsObject::toRepeatObject(model)->toDict(),
              (ValueMap{{"isInRepeatMode", Value(false)}}));
    EXPECT_TRUE(
        WeeklySettingsObject::toRepeatObject(std::make_shared<WeeklyModel>())->toDict().empty());
    EXPECT_EQ(WeeklySettingsObject::toRepeatObject(nullptr), nullptr);
}

}  // namespace
}  // namespace quellarion
