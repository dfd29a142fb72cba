/*
 * Tests how InternalRobotParamsData writes its turn-on count, software version and optional lights
 * through toDict, and how checkAnyDataChange compares two holders. The count and the version are
 * written whatever the robot offers. The lights depend on two things at once, a ledModel in the
 * holder and a suitable feature in the RobotFeatures passed in.
 */
#include "model/holders/InternalRobotParamsData.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/features/RobotFeatures.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// Leaving out subs gives an entry with no subFeatures key, an input the lights test keeps apart
// from an empty list.
Value feature(const std::string& id, std::optional<ValueList> subs = std::nullopt) {
    ValueMap dict{{"id", Value(id)}, {"mode", Value("both")}};
    if (subs) {
        dict.set("subFeatures", Value(*subs));
    }
    return Value(dict);
}

// isSmart is fixed at false, so the feature list is the only thing that varies between rows.
std::shared_ptr<RobotFeatures> features(ValueList list) {
    return std::make_shared<RobotFeatures>(
        ValueMap{{"isSmart", Value(false)}, {"features", Value(std::move(list))}}, "SN-1");
}

class InternalRobotParamsDataTest : public ::testing::Test {
  protected:
    // The test framework makes a new fixture object for each test, so each one starts with its own
    // runtime.
    testing::ScopedRuntime m_runtime;
};

// The defaults -1 and empty text are written as they stand, so a reader of the dictionary must be
// ready for a count of -1.
TEST_F(InternalRobotParamsDataTest, FreshHolderGivesTwoEntries) {
    InternalRobotParamsData holder;
    EXPECT_EQ(Value(holder.toDict()),
              Value(ValueMap{{"robotTurnOnCount", Value(-1)}, {"robotSWVersion", Value("")}}));
    EXPECT_FALSE(holder.didSet);
    EXPECT_FALSE(holder.didUpdateTurnOnCount);
}

// The ledModel key needs feature 11 with a non-empty sub-feature list and also a model in the
// holder. Each row without the key lacks one of the two.
TEST_F(InternalRobotParamsDataTest, LightsNeedTheFeatureListAndAModel) {
    struct Row {
        const char* name;
        std::shared_ptr<RobotFeatures> robot;
        bool withLights;
        bool hasLedKey;
    };
    const auto lights = features({feature("11", ValueList{feature("111")})});
    const std::vector<Row> rows = {
        {"no features", nullptr, true, false},
        {"feature without sub-feature list", features({feature("11")}), true, false},
        // The server's empty list reads as no list.
        {"empty sub-feature list", features({feature("11", ValueList{})}), true, false},
        {"feature and model", lights, true, true},
        {"feature, no model", lights, false, false},
        {"other features", features({feature("3", ValueList{feature("32")})}), true, false},
    };
    for (const auto& row : rows) {
        InternalRobotParamsData holder;
        if (row.withLights) {
            holder.ledModel = LedModel("3", 50, true);
        }
        const ValueMap dict = holder.toDict(row.robot);
        EXPECT_EQ(dict.contains("ledModel"), row.hasLedKey) << row.name;
        EXPECT_TRUE(dict.contains("robotTurnOnCount")) << row.name;
        // The exact size catches stray entries: two fixed ones, plus one when the lights are
        // expected.
        EXPECT_EQ(dict.size(), row.hasLedKey ? 3u : 2u) << row.name;
        // The model is dereferenced only in a row that expects the key, and that row has filled
        // it.
        if (row.hasLedKey) {
            EXPECT_EQ(*dict.find("ledModel"), Value(holder.ledModel->toDict())) << row.name;
        }
    }
}

// Comparing from both sides makes sure that lights present in only one holder are noticed
// whichever holder is asked.
TEST_F(InternalRobotParamsDataTest, ChangeDetectionComparesCountLightsAndVersion) {
    using Change = std::function<void(InternalRobotParamsData&)>;
    const std::vector<std::pair<const char*, Change>> rows = {
        {"count", [](auto& h) { h.robotTurnOnCount = 12; }},
        {"lights appear", [](auto& h) { h.ledModel = LedModel("1", 10, false); }},
        {"version", [](auto& h) { h.robotSWVersion = "2.0"; }},
    };
    for (const auto& [name, change] : rows) {
        InternalRobotParamsData a;
        InternalRobotParamsData b;
        change(b);
        EXPECT_TRUE(a.checkAnyDataChange(b)) << name;
        EXPECT_TRUE(b.checkAnyDataChange(a)) << name;
    }
    // These two differ only in their flags, which must not count as a change.
    InternalRobotParamsData a;
    InternalRobotParamsData b;
    b.didSet = true;
    b.didUpdateTurnOnCount = true;
    EXPECT_FALSE(a.checkAnyDataChange(b));
}

}  // namespace
}  // namespace quellarion
