/*
 * Checks how the sections on cleaning modes and cycles become models, and how the objects write
 * themselves back as maps. A section test fills a ValueMap, builds the object with fromDictionary
 * or fromArray, calls updateModel or toModel, and compares the result, where an empty optional
 * stands for input that was refused. What the text "all" means depends on the smart flag in the
 * fake session, so tests that rely on it set the flag before they convert. The last test goes
 * through the registry instead and finds the models already filled.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "model/state/CleaningModeObject.h"
#include "model/state/CleaningModesObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/NextCycleInfoObject.h"
#include "support/FakeSessionReader.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using testing::FakeSessionReader;
using testing::ScopedRuntime;

// Members are built in declaration order, so the scoped runtime exists before the fake session is
// installed, and it is destroyed after the fixture's pointer to that session. Googletest makes a
// new fixture for each test, so install() runs again every time.
class CleaningAndCycleObjectsTest : public ::testing::Test {
  protected:
    ScopedRuntime m_runtime;
    std::shared_ptr<FakeSessionReader> m_session = FakeSessionReader::install();
};

// Both keys are set whatever the arguments are. Passing Value() therefore gives a key that is
// present with a null, which is not the same input as a missing key; the "no cycle time" row
// builds its map by hand for that reason.
ValueMap modeSection(Value mode, Value cycleTime) {
    ValueMap m;
    m.set("mode", std::move(mode));
    m.set("cycleTime", std::move(cycleTime));
    return m;
}

TEST_F(CleaningAndCycleObjectsTest, CleaningModeSection) {
    struct Row {
        const char* what;
        ValueMap section;
        std::optional<CleaningModeInfoModel> expected;
    };
    // Numbers are converted leniently: 90.9 is cut to 90, true counts as 1 and 1e300 is held at
    // INT32_MAX. Types are strict the other way: a time given as text, or a mode that is a number
    // or null, empties the whole model even when the other half is usable. Unknown text becomes
    // regular here because no smart flag has been set.
    const std::vector<Row> rows = {
        {"mode and time", modeSection("spot", 45),
         CleaningModeInfoModel(CleaningModeModel::spot, 45)},
        {"capitals and a fraction", modeSection("Floor", 90.9),
         CleaningModeInfoModel(CleaningModeModel::floorOnly, 90)},
        {"Boolean time", modeSection("cove", true),
         CleaningModeInfoModel(CleaningModeModel::cove, 1)},
        {"huge time stays out of range", modeSection("cove", 1e300),
         CleaningModeInfoModel(CleaningModeModel::cove, INT32_MAX)},
        {"unknown text", modeSection("whatever", 10),
         CleaningModeInfoModel(CleaningModeModel::regular, 10)},
        {"no cycle time", ValueMap{{"mode", Value("spot")}}, std::nullopt},
        {"time as text", modeSection("spot", "45"), std::nullopt},
        {"mode as number", modeSection(7, 45), std::nullopt},
        {"null mode", modeSection(Value(), 45), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto object = CleaningModeObject::fromDictionary(row.section);
        object->updateModel();
        EXPECT_EQ(object->currentCleaningMode, row.expected);
    }
}

TEST_F(CleaningAndCycleObjectsTest, CleaningModeFromAListAndOutgoingForm) {
    // A list has no keys, and its elements are not matched by position. Although "spot" and 45
    // stand in the expected order, the fields stay empty, and toDict leaves empty fields out
    // instead of writing nulls.
    auto fromList = CleaningModeObject::fromArray(ValueList{Value("spot"), Value(45)});
    fromList->updateModel();
    EXPECT_FALSE(fromList->mode);
    EXPECT_FALSE(fromList->currentCleaningMode);
    EXPECT_EQ(fromList->toDict(), ValueMap());

    // The outgoing map is made from mode and cycleTime alone. The derived model is set to a
    // different mode and time, spot and 1, so any use of it would show. The zero time must be
    // written, since zero is a value and not an absence.
    CleaningModeObject out;
    out.mode = CleaningModeModel(CleaningModeModel::floorOnly).getAWSString();
    out.cycleTime = NumberValue(std::int64_t{0});
    out.currentCleaningMode = CleaningModeInfoModel(CleaningModeModel::spot, 1);
    EXPECT_EQ(out.toDict(), (ValueMap{{"mode", Value("floor")}, {"cycleTime", Value(0)}}));
}

TEST_F(CleaningAndCycleObjectsTest, CycleTimesSection) {
    // The key is the lower-case "tictac": its 30.7 gives 30, while the 10 under "ticTac" is
    // ignored. Text, null and a missing key all fall back to 120, but false is a number here and
    // gives 0.
    const ValueMap section{{"all", Value(90)},    {"short", Value("45")}, {"tictac", Value(30.7)},
                           {"ticTac", Value(10)}, {"pickup", Value()},    {"wall", Value(false)},
                           {"spot", Value(1e300)}};
    const auto object = CleaningModesObject::fromDictionary(section);
    object->updateModel();
    // The same parsed object is converted twice. The smart flag is read when toModel runs, so the
    // time under "all" moves from one mode to the other without parsing again.
    for (bool smart : {true, false}) {
        m_session->setSmart(smart);
        const CleaningModeCycleTimes table = object->toModel();
        // One entry for each of the eleven section keys. The regular and all-surfaces modes share
        // "all", so exactly one of them is in the table.
        EXPECT_EQ(table.size(), 11u);
        const CleaningModeModel allKey =
            smart ? CleaningModeModel::allSurfaces : CleaningModeModel::regular;
        const CleaningModeModel otherKey =
            smart ? CleaningModeModel::regular : CleaningModeModel::allSurfaces;
        EXPECT_EQ(table.at(allKey), 90);
        EXPECT_EQ(table.count(otherKey), 0u);
        EXPECT_EQ(table.at(CleaningModeModel::short_), 120);
        EXPECT_EQ(table.at(CleaningModeModel::ticTac), 30);
        EXPECT_EQ(table.at(CleaningModeModel::pickup), 120);
        EXPECT_EQ(table.at(CleaningModeModel::wallOnly), 0);
        EXPECT_EQ(table.at(CleaningModeModel::cove), 120);
        // Held to the int range, so the cycle-time look-up still sees it as out of range.
        EXPECT_EQ(lookUpCycleTime(table, CleaningModeModel::spot), 120);
    }
    // Comparing vectors also fixes the order in which toDict writes the keys. All eleven appear,
    // including those whose incoming value was missing or unusable.
    const std::vector<std::string> keys = {"all",  "short", "cove",   "floor",  "water", "ultra",
                                           "spot", "wall",  "tictac", "custom", "pickup"};
    EXPECT_EQ(object->toDict().keys(), keys);
    // The element of the list is not taken as a time, so the values written are the default 120.
    const auto fresh = CleaningModesObject::fromArray(ValueList{Value(1)});
    for (const auto& [key, value] : fresh->toDict()) {
        EXPECT_EQ(value, Value(120)) << key;
    }
}

TEST_F(CleaningAndCycleObjectsTest, CycleInfoSection) {
    using std::chrono::seconds;
    // The outer cycleTime of 77 is a decoy. The expected times come from the nested mode section,
    // so a 77 in a result would mean the wrong level was read.
    const auto section = [](ValueMap nested, Value start, Value startUTC) {
        ValueMap m;
        m.set("cycleTime", Value(77));
        m.set("cleaningMode", Value(std::move(nested)));
        m.set("cycleStartTime", std::move(start));
        m.set("cycleStartTimeUTC", std::move(startUTC));
        return m;
    };
    struct Row {
        const char* what;
        ValueMap section;
        std::optional<CleaningModeInfoModel> info;
        // The cycle time expected in currentCycleInfoModel. Empty means that the model itself must
        // be absent, not just its time.
        std::optional<std::int64_t> published;
    };
    // Both models are filled together or not at all: a missing start or nested time empties even
    // the mode information. A nested 255 is treated differently by the two, becoming 120 in the
    // mode information but staying 255 in the current cycle. A start of 1e300 is refused and not
    // clamped, unlike an oversized cycle time.
    const std::vector<Row> rows = {
        {"complete", section(modeSection("cove", 90), 1000, 2000),
         CleaningModeInfoModel(CleaningModeModel::cove, 90), 90},
        {"255 means the default", section(modeSection("cove", 255), 1000, 2000),
         CleaningModeInfoModel(CleaningModeModel::cove, 120), 255},
        {"no UTC start", section(modeSection("cove", 90), 1000, Value()), std::nullopt,
         std::nullopt},
        {"no nested time", section(ValueMap{{"mode", Value("cove")}}, 1000, 2000), std::nullopt,
         std::nullopt},
        {"start beyond the calendar", section(modeSection("cove", 90), 1e300, 2000), std::nullopt,
         std::nullopt},
        {"nested mode not an object",
         ValueMap{{"cleaningMode", Value("cove")},
                  {"cycleStartTime", Value(1)},
                  {"cycleStartTimeUTC", Value(1)}},
         std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto object = CycleTimeObject::fromDictionary(row.section);
        object->updateModel();
        EXPECT_EQ(object->cleaningModeInfoModel, row.info);
        if (row.published) {
            // The following lines dereference the model, so the test has to stop here if it is
            // absent. The rows that get this far all use 1000 and 2000 as starts, read as seconds.
            ASSERT_TRUE(object->currentCycleInfoModel);
            EXPECT_EQ(object->currentCycleInfoModel->cycleTime, row.published);
            EXPECT_EQ(object->currentCycleInfoModel->cycleStartTime, Instant(seconds(1000)));
            EXPECT_EQ(object->currentCycleInfoModel->cycleStartTimeUTC, Instant(seconds(2000)));
        } else {
            EXPECT_FALSE(object->currentCycleInfoModel);
        }
    }
    auto complete = CycleTimeObject::fromDictionary(section(modeSection("cove", 90), 1.5, 2));
    EXPECT_EQ(complete->toDict().keys(),
              (std::vector<std::string>{"cycleTime", "cleaningMode", "cycleStartTime",
                                        "cycleStartTimeUTC"}));
    // Only the field that was set is written; the nested mode and both starts leave no keys
    // behind.
    CycleTimeObject out;
    out.cycleTime = NumberValue(45.0);
    EXPECT_EQ(out.toDict(), (ValueMap{{"cycleTime", Value(45.0)}}));
}

TEST_F(CleaningAndCycleObjectsTest, NextCycleSection) {
    m_session->setSmart(true);
    struct Row {
        const char* what;
        ValueMap section;
        ValueMap hostForm;
    };
    // The host form has one entry, from the mode's name to the duration, with "unknown" and -1
    // standing in for absent parts. In the first row the nested cycle time of 5 plays no role and
    // 90 is used. The "all" row shows that a nested mode without a time is still accepted here,
    // whereas CleaningModeObject needs both.
    const std::vector<Row> rows = {
        {"mode and duration",
         ValueMap{{"cleaningMode", Value(modeSection("floor", 5))},
                  {"nextCycleDuration", Value(90)}},
         ValueMap{{"floor", Value(90)}}},
        {"duration only", ValueMap{{"nextCycleDuration", Value(90)}},
         ValueMap{{"unknown", Value(90)}}},
        {"empty", ValueMap{}, ValueMap{{"unknown", Value(-1)}}},
        {"all on a smart robot",
         ValueMap{{"cleaningMode", Value(ValueMap{{"mode", Value("all")}})}},
         ValueMap{{"all", Value(-1)}}},
        {"duration as text", ValueMap{{"nextCycleDuration", Value("90")}},
         ValueMap{{"unknown", Value(-1)}}},
        {"fractional duration", ValueMap{{"nextCycleDuration", Value(89.6)}},
         ValueMap{{"unknown", Value(89)}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        auto object = NextCycleInfoObject::fromDictionary(row.section);
        object->updateModel();
        // The model exists even for an empty section; absence is expressed inside it.
        ASSERT_TRUE(object->nextCycleInfoModel);
        EXPECT_EQ(object->nextCycleInfoModel->toDict(), row.hostForm);
    }
    auto fromList = NextCycleInfoObject::fromArray({});
    fromList->updateModel();
    EXPECT_EQ(fromList->nextCycleInfoModel, NextCycleInfoModel());
}

TEST_F(CleaningAndCycleObjectsTest, CycleModelsHostFormsAndEquality) {
    using std::chrono::seconds;
    EXPECT_EQ(CurrentCycleInfoModel().toDict(), (ValueMap{{"cycleTime", Value(-1)},
                                                          {"cycleStartTime", Value(0)},
                                                          {"cycleStartTimeUTC", Value(0)}}));
    const CurrentCycleInfoModel a(60, Instant(seconds(10)), Instant(seconds(20)));
    EXPECT_EQ(a.toDict(), (ValueMap{{"cycleTime", Value(60)},
                                    {"cycleStartTime", Value(10.0)},
                                    {"cycleStartTimeUTC", Value(20.0)}}));
    // Equality leaves out the UTC start: 20 against 99 still compares equal, while a change of the
    // other start from 10 to 11 does not. Code that compares models to detect a change will not
    // notice a new UTC start alone.
    EXPECT_EQ(a, CurrentCycleInfoModel(60, Instant(seconds(10)), Instant(seconds(99))));
    EXPECT_NE(a, CurrentCycleInfoModel(60, Instant(seconds(11)), Instant(seconds(20))));
    EXPECT_NE(a, CurrentCycleInfoModel(std::nullopt, Instant(seconds(10)), Instant(seconds(20))));
    EXPECT_EQ(std::optional<CurrentCycleInfoModel>(), std::optional<CurrentCycleInfoModel>());
    EXPECT_NE(std::optional<CurrentCycleInfoModel>(), std::optional<CurrentCycleInfoModel>(a));

    // An absent mode or duration is a value of its own and does not match a present one.
    EXPECT_EQ(NextCycleInfoModel(CleaningModeModel::spot, 5),
              NextCycleInfoModel(CleaningModeModel::spot, 5));
    EXPECT_NE(NextCycleInfoModel(CleaningModeModel::spot, 5), NextCycleInfoModel(std::nullopt, 5));
    EXPECT_NE(NextCycleInfoModel(CleaningModeModel::spot, 5),
              NextCycleInfoModel(CleaningModeModel::spot, std::nullopt));
}

TEST_F(CleaningAndCycleObjectsTest, RegisteredUnderTheirShadowKeys) {
    AWSObjectRegistry registry;
    const ValueMap nested = modeSection("spot", 30);
    // The cast succeeds only if the registry built this very class, or one derived from it, for
    // the key.
    auto mode = std::dynamic_pointer_cast<CleaningModeObject>(
        registry.makeObject(AWSTopicTable::staticTopic, "cleaningMode", Value(nested)));
    ASSERT_TRUE(mode);
    // This test does not call updateModel, so the model must have been derived by the time
    // makeObject returns.
    EXPECT_EQ(mode->currentCleaningMode, CleaningModeInfoModel(CleaningModeModel::spot, 30));
    auto next = std::dynamic_pointer_cast<NextCycleInfoObject>(
        registry.makeObject(AWSTopicTable::staticTopic, "nextCycleInfo", Value(ValueList{})));
    ASSERT_TRUE(next);
    EXPECT_TRUE(next->nextCycleInfoModel);
    EXPECT_TRUE(std::dynamic_pointer_cast<CycleTimeObject>(
        registry.makeObject(AWSTopicTable::staticTopic, "cycleInfo", Value(ValueMap{}))));
    EXPECT_TRUE(std::dynamic_pointer_cast<CleaningModesObject>(
        registry.makeObject(AWSTopicTable::staticTopic, "cleaningModes", Value(ValueMap{}))));
    // Maps and, as with nextCycleInfo above, lists are accepted; a bare number yields no object.
    EXPECT_FALSE(registry.makeObject(AWSTopicTable::staticTopic, "cleaningModes", Value(3)));
}

}  // namespace
}  // namespace quellarion
