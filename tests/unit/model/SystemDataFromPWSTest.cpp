/*
 * Exercises the holder that gathers a robot's live status and turns it into the dictionary for the
 * host. Single typed items enter through setDataFromPWS or updateWithObject, and whole holders
 * through updateWithSystemObject. The routes differ in how they report a change: the first leaves
 * dataUpdated down, the second can raise it, and the merge answers through its return value. On
 * the way out, toDict writes the plain fields by itself, while a RobotFeatures tree, built here by
 * small helpers, decides which cleaning modes and which filter text are added.
 */
#include "model/holders/SystemDataFromPWS.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/features/RobotFeatures.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// A feature of a server tree, offered to every kind of robot.
Value feature(const std::string& id, std::optional<ValueList> subs = std::nullopt) {
    ValueMap dict{{"id", Value(id)}, {"mode", Value("both")}};
    // A missing list and an empty one stay distinct: nullopt leaves the subFeatures key out, while
    // ValueList{} writes an empty list. The filter test relies on both forms.
    if (subs) {
        dict.set("subFeatures", Value(*subs));
    }
    return Value(dict);
}

// The list is taken by value and moved into the dictionary, so a caller that passes a named list
// keeps its own copy.
std::shared_ptr<RobotFeatures> features(ValueList list) {
    return std::make_shared<RobotFeatures>(
        ValueMap{{"isSmart", Value(false)}, {"features", Value(std::move(list))}}, "SN-1");
}

// Cleaning-mode feature with the fast ("22") and cove ("27") modes.
Value shortAndCove() {
    return feature("2", ValueList{feature("22"), feature("27")});
}

// Members are built in declaration order and destroyed in reverse, so the runtime is in place
// before the holder exists and outlives it. Each test gets a new fixture, hence a holder with
// nothing set.
class SystemDataFromPWSTest : public ::testing::Test {
  protected:
    testing::ScopedRuntime m_runtime;
    SystemDataFromPWS m_holder;
};

TEST_F(SystemDataFromPWSTest, FreshHolderGivesExactlyFiveEntries) {
    EXPECT_EQ(Value(m_holder.toDict()), Value(ValueMap{{"robotState", Value("unknown")},
                                                       {"pwsState", Value("unknown")},
                                                       {"pwsCloudStatus", Value("unknown")},
                                                       {"isBusy", Value(false)},
                                                       {"wifiRSSI", Value(0)}}));
    // Null features must act like no argument at all: the same keys in the same order, with no
    // cleaningModes or filter entry added.
    EXPECT_EQ(m_holder.toDict(nullptr).keys(), m_holder.toDict().keys());
}

// The steps run in sequence on one holder, so each expectation depends on the rows before it. The
// first DF goes from unknown to connected and is no return; the DF after NDF is one and raises the
// flag, and the next DF lowers it again.
TEST_F(SystemDataFromPWSTest, CloudStatusTokensRaiseTheReconnectFlagOnlyOnReturn) {
    struct Step {
        const char* token;
        const char* status;
        bool backToConnected;
    };
    // In the last three rows junk leaves the status at "not connected", so the DF that follows
    // still counts as a return and raises the flag.
    const std::vector<Step> steps = {
        {"DF", "connected", false},      {"NDF", "not connected", false},
        {"DF", "connected", true},       {"DF", "connected", false},
        {"NDF", "not connected", false}, {"junk", "not connected", false},
        {"DF", "connected", true},
    };
    for (const auto& step : steps) {
        m_holder.setDataFromPWS(std::string(step.token));
        EXPECT_EQ(m_holder.pwsCloudStatus(), step.status) << step.token;
        // "junk" is no assignment, so the flag keeps its value from before.
        if (std::string(step.token) != "junk") {
            EXPECT_EQ(m_holder.pwsChangeBackToConnectedFromDisconnected(), step.backToConnected)
                << step.token;
        }
    }
    // Status changes made through setDataFromPWS do not raise dataUpdated, even though the status
    // moved several times above.
    EXPECT_FALSE(m_holder.dataUpdated);
}

TEST_F(SystemDataFromPWSTest, EachKindOfItemSetsItsOwnField) {
    m_holder.setDataFromPWS(true);
    EXPECT_TRUE(m_holder.isSmart);
    // A bare bool belongs to the smart flag. The busy flag is a boolean too, but it is reached
    // only by its text tokens below, so it must not have moved here.
    EXPECT_FALSE(m_holder.isBusy);
    m_holder.setDataFromPWS(std::string("isBusy"));
    EXPECT_TRUE(m_holder.isBusy);
    // The leading N negates the token, as NDF does for DF: isBusy sets the flag and NisBusy clears
    // it.
    m_holder.setDataFromPWS(std::string("NisBusy"));
    EXPECT_FALSE(m_holder.isBusy);
    m_holder.setDataFromPWS(-60);
    EXPECT_EQ(m_holder.wifiRSSi, -60);
    // A plain int and a 64-bit integer must both reach the signal field; the new number shows that
    // the second one was stored as well.
    m_holder.setDataFromPWS(std::int64_t{-70});
    EXPECT_EQ(m_holder.wifiRSSi, -70);
    m_holder.setDataFromPWS(RobotState::scanning);
    m_holder.setDataFromPWS(PwsState::on);
    m_holder.setDataFromPWS(FilterState::full(100));
    m_holder.setDataFromPWS(CleaningModeInfoModel(CleaningModeModel::spot, 30));
    m_holder.setDataFromPWS(NextCycleInfoModel(CleaningModeModel::cove, 90));
    m_holder.setDataFromPWS(CleaningModeCycleTimes{{CleaningModeModel::cove, 90}});
    EXPECT_EQ(m_holder.robotState, RobotState::scanning);
    EXPECT_EQ(m_holder.pwsState, PwsState::on);
    EXPECT_EQ(m_holder.filterState, FilterState::full(100));
    EXPECT_EQ(m_holder.cleaningMode, CleaningModeInfoModel(CleaningModeModel::spot, 30));
    // The next line dereferences the optional table, so the test has to stop here if it is absent.
    ASSERT_TRUE(m_holder.cleaningModes);
    EXPECT_EQ(m_holder.cleaningModes->at(CleaningModeModel::cove), 90);
    // Kinds the holder does not know cannot reach it: LiveStateItem is closed.
    EXPECT_FALSE(m_holder.dataUpdated);
}

// Covers the route that reports changes. Typed states and models are compared with what is stored,
// and only a difference raises dataUpdated.
TEST_F(SystemDataFromPWSTest, CloudItemsRaiseDataUpdatedOnlyWhenTheyChangeSomething) {
    struct Row {
        const char* name;
        LiveStateItem item;
        bool updated;
    };
    // Each row meets a fresh holder, so the "same" rows repeat its defaults and change nothing. An
    // empty table still counts as a change, because the member goes from absent to present. The
    // smart flag leaves dataUpdated down, while text raises it even for "hello", which sets no
    // field checked here.
    const std::vector<Row> rows = {
        {"same robot state", RobotState::unknown, false},
        {"new robot state", RobotState::mapping, true},
        {"same pws state", PwsState::unknown, false},
        {"same filter", FilterState::unknown(), false},
        {"new filter", FilterState::empty(0), true},
        {"first cleaning mode", CleaningModeInfoModel(CleaningModeModel::spot, 30), true},
        {"first table", CleaningModeCycleTimes{}, true},
        {"smart flag", true, false},
        {"any text", std::string("hello"), true},
        {"busy", std::string("isBusy"), true},
        {"signal", std::int64_t{-50}, true},
    };
    for (const auto& row : rows) {
        // A new holder for each row is needed because a flag raised by one row would otherwise
        // hide the result of the next.
        SystemDataFromPWS holder;
        holder.updateWithObject(row.item);
        EXPECT_EQ(holder.dataUpdated, row.updated) << row.name;
    }
    // A repeated model equal to the stored one leaves the flag down.
    SystemDataFromPWS holder;
    // Writing the field directly does not touch dataUpdated, so a raised flag after the next call
    // could only come from that call.
    holder.cleaningMode = CleaningModeInfoModel(CleaningModeModel::spot, 30);
    holder.updateWithObject(CleaningModeInfoModel(CleaningModeModel::spot, 30));
    EXPECT_FALSE(holder.dataUpdated);
    holder.updateWithObject(false);
    EXPECT_FALSE(holder.isSmart);
    EXPECT_FALSE(holder.dataUpdated);
    // The cloud status is assigned even when unchanged, which lowers the flag.
    holder.updateWithObject(std::string("NDF"));
    holder.updateWithObject(std::string("DF"));
    EXPECT_TRUE(holder.pwsChangeBackToConnectedFromDisconnected());
    holder.updateWithObject(std::string("DF"));
    EXPECT_FALSE(holder.pwsChangeBackToConnectedFromDisconnected());
}

// updateWithSystemObject copies the fields that differ and returns whether it took anything over.
// A cloud status of "unknown" in the other holder is passed over, so merging a holder that has not
// heard from the cloud cannot wipe out a known status.
TEST_F(SystemDataFromPWSTest, MergeTakesDifferingFieldsButNeverAnUnknownCloudStatus) {
    m_holder.setDataFromPWS(std::string("DF"));
    SystemDataFromPWS other;  // cloud status "unknown", otherwise the same
    EXPECT_FALSE(m_holder.updateWithSystemObject(other));
    EXPECT_EQ(m_holder.pwsCloudStatus(), "connected");

    SystemDataFromPWS same;
    same.setDataFromPWS(std::string("DF"));
    EXPECT_FALSE(m_holder.updateWithSystemObject(same));

    struct Row {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; a
        // capturing lambda would not convert to it.
        void (*change)(SystemDataFromPWS&);
    };
    // Each row changes one thing from the defaults. The cycle, next and table rows store default
    // or empty objects, so the difference to detect is present against absent, not a difference in
    // content.
    const std::vector<Row> rows = {
        {"robot state", [](SystemDataFromPWS& h) { h.robotState = RobotState::fault; }},
        {"pws state", [](SystemDataFromPWS& h) { h.pwsState = PwsState::off; }},
        {"filter", [](SystemDataFromPWS& h) { h.filterState = FilterState::full(100); }},
        {"cycle", [](SystemDataFromPWS& h) { h.cleaningCycle = CurrentCycleInfoModel(); }},
        {"smart", [](SystemDataFromPWS& h) { h.isSmart = true; }},
        {"next", [](SystemDataFromPWS& h) { h.nextCycle = NextCycleInfoModel(); }},
        {"table", [](SystemDataFromPWS& h) { h.cleaningModes = CleaningModeCycleTimes{}; }},
        {"cloud", [](SystemDataFromPWS& h) { h.setDataFromPWS(std::string("NDF")); }},
        {"busy", [](SystemDataFromPWS& h) { h.isBusy = true; }},
        {"signal", [](SystemDataFromPWS& h) { h.wifiRSSi = -40; }},
    };
    for (const auto& row : rows) {
        SystemDataFromPWS mine;
        SystemDataFromPWS fresh;
        row.change(fresh);
        EXPECT_TRUE(mine.updateWithSystemObject(fresh)) << row.name;
        EXPECT_EQ(Value(mine.toDict()), Value(fresh.toDict())) << row.name;
        // Merging the same source again must find nothing left to take, which shows that the first
        // merge stored the field and did not merely report it. This also covers isSmart, which is
        // not among the entries a fresh holder writes.
        EXPECT_FALSE(mine.updateWithSystemObject(fresh)) << row.name;
        // The merge reports through its return value alone and leaves dataUpdated down.
        EXPECT_FALSE(mine.dataUpdated);
    }
}

// The number in the entry is looked up in order: the model's own time, the table's time for that
// mode, then -1. The key is the mode's name, or "unknown" when the model has no mode.
TEST_F(SystemDataFromPWSTest, CleaningModeEntryFallsBackToTheTableThenMinusOne) {
    struct Row {
        std::optional<CleaningModeInfoModel> mode;
        std::optional<CleaningModeCycleTimes> table;
        ValueMap expected;
    };
    // Spot without a time takes 45 from a table that holds spot, but gives -1 when the table is
    // absent or holds only cove. Cove with its own 20 keeps 20 although the table says 45.
    const std::vector<Row> rows = {
        {CleaningModeInfoModel(CleaningModeModel::spot, std::nullopt),
         CleaningModeCycleTimes{{CleaningModeModel::spot, 45}},
         {{"spot", Value(45)}}},
        {CleaningModeInfoModel(CleaningModeModel::spot, std::nullopt),
         std::nullopt,
         {{"spot", Value(-1)}}},
        {CleaningModeInfoModel(CleaningModeModel::spot, std::nullopt),
         CleaningModeCycleTimes{{CleaningModeModel::cove, 45}},
         {{"spot", Value(-1)}}},
        {CleaningModeInfoModel(std::nullopt, 30), std::nullopt, {{"unknown", Value(30)}}},
        // Without a mode the table's regular entry serves.
        {CleaningModeInfoModel(std::nullopt, std::nullopt),
         CleaningModeCycleTimes{{CleaningModeModel::regular, 120}},
         {{"unknown", Value(120)}}},
        {CleaningModeInfoModel(CleaningModeModel::cove, 20),
         CleaningModeCycleTimes{{CleaningModeModel::cove, 45}},
         {{"cove", Value(20)}}},
    };
    for (const auto& row : rows) {
        SystemDataFromPWS holder;
        holder.cleaningMode = row.mode;
        holder.cleaningModes = row.table;
        const ValueMap dict = holder.toDict();
        // find gives a null pointer for a missing key, so the test must stop before the
        // dereference below.
        ASSERT_NE(dict.find("cleaningMode"), nullptr);
        EXPECT_EQ(*dict.find("cleaningMode"), Value(row.expected));
    }
}

TEST_F(SystemDataFromPWSTest, OptionalEntriesAreLeftOutNotNull) {
    m_holder.cleaningCycle = CurrentCycleInfoModel(30, std::nullopt, std::nullopt);
    // A next cycle that is present but has neither mode nor time still gets its entry, written as
    // "unknown" with -1. Only an absent model drops the key.
    m_holder.nextCycle = NextCycleInfoModel(std::nullopt, std::nullopt);
    // The keys are compared as a vector, so this fixes their order as well as which ones appear.
    EXPECT_EQ(m_holder.toDict().keys(),
              (std::vector<std::string>{"robotState", "pwsState", "pwsCloudStatus", "cleaningCycle",
                                        "isBusy", "nextCycle", "wifiRSSI"}));
    EXPECT_EQ(*m_holder.toDict().find("nextCycle"), Value(ValueMap{{"unknown", Value(-1)}}));
}

TEST_F(SystemDataFromPWSTest, FeaturesAddCleaningModesAndTheFilterText) {
    // Spot is in the table but no feature below offers it, so its 10 must not reach either
    // dictionary.
    m_holder.cleaningModes = CleaningModeCycleTimes{{CleaningModeModel::short_, 60},
                                                    {CleaningModeModel::cove, 90},
                                                    {CleaningModeModel::spot, 10}};
    // Features whose cleaning modes are unknown still give an empty dictionary.
    auto none = features({feature("1")});
    auto dict = m_holder.toDict(none);
    ASSERT_NE(dict.find("cleaningModes"), nullptr);
    EXPECT_EQ(*dict.find("cleaningModes"), Value(ValueMap{}));
    EXPECT_EQ(dict.find("filterBagIndication"), nullptr);

    // Sub-feature "22" lets the table's short entry through and "27" its cove entry, so 60 and 90
    // pass and spot is dropped.
    dict = m_holder.toDict(features({shortAndCove()}));
    EXPECT_EQ(*dict.find("cleaningModes"),
              Value(ValueMap{{"short", Value(60)}, {"cove", Value(90)}}));
}

// A mode survives the filter only if the table holds it and the features offer it. Pickup needs
// both feature "20" and a table entry; either one alone gives nothing.
TEST_F(SystemDataFromPWSTest, PickupFeatureDecidesThePickupEntry) {
    struct Row {
        const char* name;
        bool pickupFeature;
        CleaningModeCycleTimes table;
        CleaningModeCycleTimes expected;
    };
    using M = CleaningModeModel;
    const std::vector<Row> rows = {
        {"other modes dropped", false, {{M::short_, 60}, {M::floorOnly, 90}}, {{M::short_, 60}}},
        {"pickup added",
         true,
         {{M::short_, 60}, {M::pickup, 20}},
         {{M::short_, 60}, {M::pickup, 20}}},
        {"no pickup feature", false, {{M::short_, 60}, {M::pickup, 20}}, {{M::short_, 60}}},
        {"feature without entry", true, {{M::short_, 60}}, {{M::short_, 60}}},
    };
    for (const auto& row : rows) {
        ValueList list{shortAndCove()};
        // Pickup is offered by a feature of its own at the top level, next to feature "2", not by
        // a sub-feature inside it.
        if (row.pickupFeature) {
            list.push_back(feature("20"));
        }
        m_holder.cleaningModes = row.table;
        EXPECT_EQ(m_holder.filterModesBtRobotFreatures(features(list)), row.expected) << row.name;
    }
    // Without a table the result is nullopt, not an empty table, even though the features do offer
    // modes. Callers have to tell the two apart.
    m_holder.cleaningModes.reset();
    EXPECT_EQ(m_holder.filterModesBtRobotFreatures(features({shortAndCove()})), std::nullopt);
}

// The sub-feature found under feature "13" decides which filter states have a text, so the same
// state can be named for one robot and silent for another.
TEST_F(SystemDataFromPWSTest, FilterTextByIndicationKindAndState) {
    struct Row {
        const char* subFeature;
        FilterState state;
        std::optional<std::string> text;
    };
    // With "131" the in-between state gettingFull has no text, while "132" names the in-between
    // levels. "133" stays silent for empty and almostFull but still names full and unknown.
    const std::vector<Row> rows = {
        {"131", FilterState::empty(0), "empty"},
        {"131", FilterState::gettingFull(40), std::nullopt},
        {"131", FilterState::full(100), "full"},
        {"131", FilterState::readError(101), "fault"},
        {"131", FilterState::notExists(), "not_available"},
        {"131", FilterState::unknown(), "unknown"},
        {"132", FilterState::partllyFull(10), "partially_full"},
        {"132", FilterState::gettingFull(40), "getting_full"},
        {"132", FilterState::almostFull(80), "almost_full"},
        {"132", FilterState::empty(0), "empty"},
        {"133", FilterState::empty(0), std::nullopt},
        {"133", FilterState::almostFull(80), std::nullopt},
        {"133", FilterState::full(100), "full"},
        {"133", FilterState::unknown(), "unknown"},
        // A sub-feature of another kind under the filter feature.
        {"31", FilterState::full(100), std::nullopt},
    };
    for (const auto& row : rows) {
        m_holder.filterState = row.state;
        auto robot = features({feature("13", ValueList{feature(row.subFeature)})});
        EXPECT_EQ(m_holder.getFilterStateDescription(robot), row.text) << row.subFeature;
        const ValueMap dict = m_holder.toDict(robot);
        // The dictionary must agree with the getter: where there is no text the key is left out,
        // not written as null.
        EXPECT_EQ(dict.contains("filterBagIndication"), row.text.has_value()) << row.subFeature;
    }
    // Feature "13" with an empty sub-feature list, and the same feature without any list, both
    // give no text.
    EXPECT_EQ(m_holder.getFilterStateDescription(features({feature("13", ValueList{})})),
              std::nullopt);
    EXPECT_EQ(m_holder.getFilterStateDescription(features({feature("13")})), std::nullopt);
}

TEST_F(SystemDataFromPWSTest, SelectorsReadTheirFields) {
    m_holder.robotState = RobotState::scanning;
    m_holder.isSmart = true;
    // std::get throws when the variant holds another kind, so these lines check the type of the
    // answer as well as its value.
    EXPECT_EQ(std::get<RobotState>(m_holder.getParamsByType(SystemDataParams::robotState)),
              RobotState::scanning);
    EXPECT_EQ(std::get<PwsState>(m_holder.getParamsByType(SystemDataParams::pwsState)),
              PwsState::unknown);
    EXPECT_TRUE(std::get<bool>(m_holder.getParamsByType(SystemDataParams::isSmart)));
    // These numbers are tried before the optional members are filled further down. Each gives
    // monostate, the variant's empty answer, and none may throw.
    for (int number : {2, 3, 4, 5, 6, 8, 9, -1}) {
        EXPECT_TRUE(std::holds_alternative<std::monostate>(
            m_holder.getParamsByType(static_cast<SystemDataParams>(number))))
            << number;
    }
    // Once a member is set, its selector gives the contained object and not the optional around
    // it, as the types named in std::get show.
    m_holder.cleaningMode = CleaningModeInfoModel(CleaningModeModel::spot, 30);
    m_holder.cleaningModes = CleaningModeCycleTimes{{CleaningModeModel::spot, 30}};
    m_holder.nextCycle = NextCycleInfoModel(CleaningModeModel::cove, 90);
    EXPECT_EQ(
        std::get<CleaningModeInfoModel>(m_holder.getParamsByType(SystemDataParams::cleaningMode)),
        *m_holder.cleaningMode);
    EXPECT_EQ(
        std::get<CleaningModeCycleTimes>(m_holder.getParamsByType(SystemDataParams::cleaningModes)),
        *m_holder.cleaningModes);
    EXPECT_EQ(std::get<NextCycleInfoModel>(m_holder.getParamsByType(SystemDataParams::nextCycle)),
              *m_holder.nextCycle);
}

}  // namespace
}  // namespace quellarion
