/*
 * Checks how one cycle history record, a long list of texts read by position, becomes the
 * dictionary shown to the host. The model takes its values from fixed indexes of the list and
 * combines them with the session's robot zone and smart flag, which the tests set on a fake
 * session reader. Missing or unreadable fields turn into null or a default, so toDict() yields the
 * same keys for any list length. Records are compared by their turn-on count alone.
 */
#include "model/holders/HistoryCycleInfoModel.h"

#include <gtest/gtest.h>

#include <map>

#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using testing::FakeSessionReader;
using testing::ScopedRuntime;

// A field list of the given length, empty texts except the fields given.
std::vector<std::string> fields(std::map<std::size_t, std::string> set, std::size_t length = 126) {
    std::vector<std::string> list(length);
    // Indexes beyond the length are dropped silently, so a test can ask for a field and a list too
    // short to hold it at the same time.
    for (auto& [index, value] : set) {
        if (index < length) {
            list[index] = value;
        }
    }
    return list;
}

// The runtime is declared before the session reader and so exists when install() runs; swapping
// the two members would reverse that order.
class HistoryCycleInfoModelTest : public ::testing::Test {
  protected:
    // Goes from chosen fields to the finished dictionary in one call, with no map or coordinates
    // link and a turn-on count of 12 unless told otherwise.
    ValueMap record(std::map<std::size_t, std::string> set, std::size_t length = 126,
                    std::optional<std::int64_t> turnOnCount = 12) {
        return HistoryCycleInfoModel(CycleHistoryItem{fields(std::move(set), length), turnOnCount,
                                                      std::nullopt, std::nullopt})
            .toDict();
    }

    ScopedRuntime m_runtime;
    std::shared_ptr<FakeSessionReader> m_session = FakeSessionReader::install();
};

// The enum names differ from the texts: weekly is "weeklyTimer", QuickStart is "feature",
// RemoteControl is "rtc" and PowerControl is "manual". Case matters, and an unknown initiator or
// trigger text gives no value.
TEST(CycleEnumsTest, TextsMatchExactly) {
    EXPECT_EQ(cycleInitFromText("weeklyTimer"), CycleInit::weekly);
    EXPECT_FALSE(cycleInitFromText("weekly"));
    EXPECT_EQ(cycleTriggeredByFromText("feature"), CycleTriggeredBy::QuickStart);
    EXPECT_EQ(cycleTriggeredByFromText("rtc"), CycleTriggeredBy::RemoteControl);
    EXPECT_FALSE(cycleTriggeredByFromText("IOT"));
    EXPECT_EQ(text(CycleTriggeredBy::PowerControl), "manual");
    EXPECT_EQ(cycleStatusFromText("stopped"), CycleStatus::stopped);
    struct Case {
        const char* state;
        CycleStatus status;
    };
    // Any state other than "successful" or "fault" counts as canceled. That includes "success",
    // which is the text the dictionary writes but not one that is accepted as a state here.
    for (const Case& c : std::vector<Case>{{"successful", CycleStatus::success},
                                           {"fault", CycleStatus::stopped},
                                           {"canceled", CycleStatus::canceled},
                                           {"success", CycleStatus::canceled},
                                           {"", CycleStatus::canceled},
                                           {"Successful", CycleStatus::canceled}}) {
        EXPECT_EQ(cycleStatusWith(c.state), c.status) << c.state;
    }
}

TEST_F(HistoryCycleInfoModelTest, InitiatorAndTrigger) {
    struct Case {
        const char* label;
        std::string initiator;  // field 110
        std::string owner;      // field 107
        const char* cycleInit;
        const char* triggeredBy;
    };
    // Only the timed starts, weekly timer and delay, look at the owner in field 107. A start by
    // hand reports itself as the trigger, and a trigger text in field 110 fills only "triggeredBy"
    // and leaves "cycleInit" at "none".
    const std::vector<Case> cases = {
        {"weekly timer reports its owner", "weeklyTimer", "iot", "weeklyTimer", "iot"},
        {"delay with an unknown owner", "delay", "someone", "delay", "none"},
        {"delay with the owner feature", "delay", "feature", "delay", "feature"},
        {"by hand ignores the owner", "manualRCU", "iot", "manualRCU", "manualRCU"},
        {"a trigger text as initiator", "feature", "iot", "none", "feature"},
        {"empty", "", "iot", "none", "none"},
    };
    for (const auto& c : cases) {
        auto dict = record({{110, c.initiator}, {107, c.owner}});
        EXPECT_EQ(*dict.find("cycleInit"), Value(c.cycleInit)) << c.label;
        EXPECT_EQ(*dict.find("triggeredBy"), Value(c.triggeredBy)) << c.label;
    }
}

TEST_F(HistoryCycleInfoModelTest, NumbersAndStatus) {
    struct Case {
        const char* label;
        std::map<std::size_t, std::string> set;
        std::size_t length;
        Value totalWorkTime;
        Value cycleTime;
        Value cycleStatus;
    };
    // Field 6 that is missing or no whole number gives null, but field 112 gives 0 in the same
    // case; "7.5" is refused, not cut to 7. With 113 fields the last index is 112, so the time is
    // still read while the state at 115 is gone and the cycle counts as canceled.
    const std::vector<Case> cases = {
        {"full record",
         {{6, "340"}, {112, "75"}, {115, "successful"}},
         126,
         Value(340),
         Value(75),
         Value("success")},
        {"fault", {{115, "fault"}}, 126, Value(), Value(0), Value("stopped")},
        {"non-numeric fields",
         {{6, "3h"}, {112, "7.5"}},
         126,
         Value(),
         Value(0),
         Value("canceled")},
        {"113 fields",
         {{6, "5"}, {112, "60"}, {115, "successful"}},
         113,
         Value(5),
         Value(60),
         Value("canceled")},
        {"signed numbers", {{6, "-4"}, {112, "+30"}}, 126, Value(-4), Value(30), Value("canceled")},
    };
    for (const auto& c : cases) {
        auto dict = record(c.set, c.length);
        EXPECT_EQ(*dict.find("totalWorkTime"), c.totalWorkTime) << c.label;
        EXPECT_EQ(*dict.find("cycleTime"), c.cycleTime) << c.label;
        EXPECT_EQ(*dict.find("cycleStatus"), c.cycleStatus) << c.label;
    }
}

// The date is field 111 minus the zone in minutes times 60. One minute east turns 100 into 40, and
// -120 adds 7200 seconds. Text that is no number counts as 0 and is still shifted, so "soon" at
// zone 2 gives -120, whereas nan and 1e300 give null.
TEST_F(HistoryCycleInfoModelTest, DateIsMovedByTheRobotZone) {
    struct Case {
        const char* label;
        std::string field;
        std::optional<int> zone;
        Value date;
    };
    const std::vector<Case> cases = {
        {"one minute east", "100", 1, Value(40.0)},
        {"no zone", "100", std::nullopt, Value(100.0)},
        {"zone at GMT", "100", 0, Value(100.0)},
        {"west", "1700000000.5", -120, Value(1700007200.5)},
        {"not a number", "soon", 2, Value(-120.0)},
        {"beyond the calendar", "1e300", 0, Value()},
        {"not finite", "nan", 0, Value()},
        // The stored zones' range holds here too: beyond 18 hours is no zone.
        {"widest zone", "100000", 1080, Value(100000.0 - 64800.0)},
        {"beyond the widest zone", "100000", 1081, Value(100000.0)},
    };
    for (const auto& c : cases) {
        // The zone is set before the record is built, and an empty optional clears the one left by
        // the previous row.
        m_session->timeZone = c.zone;
        EXPECT_EQ(*record({{111, c.field}}).find("date"), c.date) << c.label;
    }
}

// With the smart flag off, an unknown mode falls back to "regular"; with it on, an empty mode
// reads as "all". The flag is switched on last because it stays set for the rest of the test.
TEST_F(HistoryCycleInfoModelTest, CleaningModeFollowsTheSmartFlag) {
    EXPECT_EQ(*record({{114, "floor"}}).find("cleaningMode"), Value("floor"));
    EXPECT_EQ(*record({{114, "unknown"}}).find("cleaningMode"), Value("regular"));
    m_session->setSmart(true);
    EXPECT_EQ(*record({{114, ""}}).find("cleaningMode"), Value("all"));
}

TEST_F(HistoryCycleInfoModelTest, ShortListsReadAsEmptyFields) {
    // Lists shorter than the fields the history reads, down to none at all.
    const ValueMap expected{{"totalWorkTime", Value()},   {"cleaningMode", Value("regular")},
                            {"cycleInit", Value("none")}, {"triggeredBy", Value("none")},
                            {"cycleTime", Value(0)},      {"cycleStatus", Value("canceled")},
                            {"date", Value(0.0)},         {"turnOnCount", Value(12)}};
    // The lengths stop just short of fields that are read: 6 lacks index 6, and 111 lacks index
    // 111, the date. An index check that is off by one would read past the end here.
    for (std::size_t length : {0u, 1u, 6u, 100u, 108u, 111u}) {
        EXPECT_EQ(record({}, length), expected) << length;
    }
    // Seven fields end exactly at index 6, so the work time is read, while the values asked for at
    // 107 and 110 never make it into the list.
    auto six = record({{6, "90"}, {107, "iot"}, {110, "weeklyTimer"}}, 7);
    EXPECT_EQ(*six.find("totalWorkTime"), Value(90));
    EXPECT_EQ(*six.find("cycleInit"), Value("none"));

    // An item with no field list and no count still yields every key, in the same order, with a
    // null turn-on count.
    HistoryCycleInfoModel noList(CycleHistoryItem{});
    auto dict = noList.toDict();
    EXPECT_EQ(dict.keys(), expected.keys());
    EXPECT_TRUE(dict.find("turnOnCount")->isNull());
}

// Records a and b differ in fields and links but share count 5, so they are equal; a and c have
// the same fields but counts 5 and 6, so they are not.
TEST_F(HistoryCycleInfoModelTest, RecordsAreEqualByTurnOnCount) {
    CycleHistoryItem a{fields({{6, "1"}}), 5, "map-a", std::nullopt};
    CycleHistoryItem b{fields({{6, "2"}, {115, "fault"}}), 5, std::nullopt, "coords-b"};
    CycleHistoryItem c{fields({{6, "1"}}), 6, std::nullopt, std::nullopt};
    CycleHistoryItem none{fields({}), std::nullopt, std::nullopt, std::nullopt};
    EXPECT_TRUE(HistoryCycleInfoModel(a) == HistoryCycleInfoModel(b));
    EXPECT_FALSE(HistoryCycleInfoModel(a) == HistoryCycleInfoModel(c));
    HistoryCycleInfoModel withoutCount(none);
    // A record without a count equals nothing, not even itself. A search by equality will
    // therefore not find such a record in a list.
    EXPECT_FALSE(withoutCount == withoutCount);

    HistoryCycleInfoModel withLinks(a);
    EXPECT_EQ(withLinks.mapURL, "map-a");
    EXPECT_FALSE(withLinks.coordsURL);
    EXPECT_EQ(HistoryCycleInfoModel(b).coordsURL, "coords-b");
    // The links are available as members only: a record with a map link still writes the same
    // eight keys.
    EXPECT_EQ(withLinks.toDict().size(), 8u);
}

}  // namespace
}  // namespace quellarion
