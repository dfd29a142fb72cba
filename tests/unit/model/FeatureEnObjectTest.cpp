/*
 * Checks the translation between the feature section and the app's quick modes in both directions.
 * Incoming, fromDictionary() reads the members and updateModel() folds them into eight flags.
 * Outgoing, toObject() turns one quick mode and its on/off state into a section with a single
 * member. The registry does the incoming path in one call, including updateModel().
 */
#include "model/state/FeatureEnObject.h"

#include <gtest/gtest.h>

#include "model/state/AWSObjectBase.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// Runs both steps of the incoming path and returns the flags as integers. If updateModel() left
// the flags unset, the result would be an empty vector, which matches no row because each expects
// eight entries.
std::vector<int> flagsOf(const ValueMap& section) {
    auto object = FeatureEnObject::fromDictionary(section);
    object->updateModel();
    std::vector<int> out;
    if (object->bits) {
        for (Bit bit : *object->bits) {
            out.push_back(static_cast<int>(bit));
        }
    }
    return out;
}

ValueMap weekly(Value frequency, Value status) {
    return ValueMap{{"frequency", frequency}, {"status", status}};
}

// A weekly timer with frequency n sets the flag at index n - 1, so frequency 3 sets index 2. The
// other members have fixed places: "delay" 3, "floor" 5, "short" 6 and "pickup" 7. Frequency 8
// therefore lands on the same flag as "pickup".
TEST(FeatureEnObjectTest, SectionBecomesEightFlags) {
    struct Case {
        const char* label;
        ValueMap section;
        std::vector<int> flags;
    };
    // The frequency is cut to a whole number, so 1.9 counts as 1, and only 1 to 8 set a flag.
    // -1e300 fits no integer type, so it has to be ruled out before any conversion. Status texts
    // must be exactly "enable", and "fbiLED" sets no flag at all.
    const std::vector<Case> cases = {
        {"nothing present", {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"every 3rd day on, fbi not mapped, pickup off",
         {{"weeklyTimer", Value(weekly(Value(3), Value("enable")))},
          {"fbiLED", Value("enable")},
          {"pickup", Value("disable")}},
         {0, 0, 1, 0, 0, 0, 0, 0}},
        {"each member",
         {{"delay", Value("enable")},
          {"floor", Value("enable")},
          {"short", Value("enable")},
          {"pickup", Value("enable")}},
         {0, 0, 0, 1, 0, 1, 1, 1}},
        {"frequency 8 is the last flag",
         {{"weeklyTimer", Value(weekly(Value(8), Value("enable")))}},
         {0, 0, 0, 0, 0, 0, 0, 1}},
        {"frequency 1.9 counts as 1",
         {{"weeklyTimer", Value(weekly(Value(1.9), Value("enable")))}},
         {1, 0, 0, 0, 0, 0, 0, 0}},
        {"frequency 0",
         {{"weeklyTimer", Value(weekly(Value(0), Value("enable")))}},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"frequency 9",
         {{"weeklyTimer", Value(weekly(Value(9), Value("enable")))}},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"frequency -1e300",
         {{"weeklyTimer", Value(weekly(Value(-1e300), Value("enable")))}},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"status in other capitals",
         {{"weeklyTimer", Value(weekly(Value(2), Value("Enable")))}},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"frequency as text",
         {{"weeklyTimer", Value(weekly(Value("2"), Value("enable")))}},
         {0, 0, 0, 0, 0, 0, 0, 0}},
        {"weekly timer not a map", {{"weeklyTimer", Value("enable")}}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"member not a text",
         {{"delay", Value(true)}, {"floor", Value("on")}},
         {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flagsOf(c.section), c.flags) << c.label;
    }
}

TEST(FeatureEnObjectTest, OutgoingSectionCarriesExactlyOneMember) {
    struct Case {
        QuickModeType type;
        bool enabled;
        ValueMap expected;
    };
    // Switching a mode off sends "disable" instead of leaving the member out. The three weekly
    // timer modes share one member and differ only in the frequency 1, 2 or 3, and fastMode is
    // sent under the key "short".
    const std::vector<Case> cases = {
        {QuickModeType::weeklyTimerOne,
         true,
         {{"weeklyTimer", Value(ValueMap{{"frequency", Value(1)}, {"status", Value("enable")}})}}},
        {QuickModeType::weeklyTimerTwo,
         true,
         {{"weeklyTimer", Value(ValueMap{{"frequency", Value(2)}, {"status", Value("enable")}})}}},
        {QuickModeType::weeklyTimerThree,
         false,
         {{"weeklyTimer", Value(ValueMap{{"frequency", Value(3)}, {"status", Value("disable")}})}}},
        {QuickModeType::floorOnly, false, {{"floor", Value("disable")}}},
        {QuickModeType::fastMode, true, {{"short", Value("enable")}}},
        {QuickModeType::pickupMode, true, {{"pickup", Value("enable")}}},
        {QuickModeType::fbiIndicator, false, {{"fbiLED", Value("disable")}}},
        {QuickModeType::delay, true, {{"delay", Value("enable")}}},
    };
    for (const auto& c : cases) {
        auto object = FeatureEnObject::toObject(QuickModeFeatureModel(c.type, c.enabled));
        ASSERT_TRUE(object);
        EXPECT_EQ(object->toDict(), c.expected) << displayText(c.type);
    }
    // Nothing is built unless the model, its type and its on/off state are all present, so a
    // half-filled model can't be sent as a section.
    EXPECT_FALSE(FeatureEnObject::toObject(std::nullopt));
    EXPECT_FALSE(
        FeatureEnObject::toObject(QuickModeFeatureModel(QuickModeType::delay, std::nullopt)));
    EXPECT_FALSE(FeatureEnObject::toObject(QuickModeFeatureModel(std::nullopt, true)));
}

TEST(FeatureEnObjectTest, SectionGivenAsListReadsNothing) {
    auto object = FeatureEnObject::fromArray({Value("enable")});
    EXPECT_EQ(object->toDict(), ValueMap{});
    object->updateModel();
    // The flags are present and all zero, not absent, so a list gives the same flags as an empty
    // section.
    EXPECT_EQ(object->bits, std::vector<Bit>(8, Bit::zero));
}

TEST(FeatureEnObjectTest, RegisteredKeysBuildTheirClasses) {
    // Declared ahead of the registry, so the runtime is in place first and is destroyed last.
    testing::ScopedRuntime runtime;
    AWSObjectRegistry registry;
    auto object = registry.makeObject(AWSTopicTable::staticTopic, "featureEn",
                                      Value(ValueMap{{"delay", Value("enable")}}));
    auto featureEn = std::dynamic_pointer_cast<FeatureEnObject>(object);
    ASSERT_TRUE(featureEn);
    ASSERT_TRUE(featureEn->bits);  // updateModel() ran
    // Index 3 belongs to "delay", the one member given.
    EXPECT_EQ((*featureEn->bits)[3], Bit::one);
    // An empty section is enough for these keys to build an object, since their fields may all be
    // missing.
    for (const char* key : {"robotError", "pwsError", "versions"}) {
        EXPECT_TRUE(registry.makeObject(AWSTopicTable::staticTopic, key, Value(ValueMap{}))) << key;
    }
}

}  // namespace
}  // namespace quellarion
