/*
 * Covers LedObject in both directions: fromDictionary followed by updateModel turns a section into
 * currentLedMode, and toObject followed by toDict turns a LedModel into a section. The mode is a
 * number in the section but text in the model, so each direction converts it.
 */
#include "model/state/LedObject.h"

#include <gtest/gtest.h>

namespace quellarion {
namespace {

// An unset expected means that updateModel must leave the object without a model.
struct IncomingCase {
    const char* name;
    ValueMap section;
    std::optional<LedModel> expected;
};

// Mode and intensity are both required, while ledEnable may be missing and then stays unset. An
// intensity of 49.9 is cut to 49, and 1e300, too large for an integer, gives no model. The mode
// must arrive as a number: the text "3" is refused.
TEST(LedObjectTest, ModelNeedsModeAndIntensity) {
    const std::vector<IncomingCase> cases = {
        {"modeAndIntensity",
         {{"ledMode", Value(3)}, {"ledIntensity", Value(50)}},
         LedModel("3", 50, std::nullopt)},
        {"allThree",
         {{"ledEnable", Value(true)}, {"ledMode", Value(2)}, {"ledIntensity", Value(80)}},
         LedModel("2", 80, true)},
        {"enableZero",
         {{"ledEnable", Value(0)}, {"ledMode", Value(1)}, {"ledIntensity", Value(0)}},
         LedModel("1", 0, false)},
        {"fractionalIntensity",
         {{"ledMode", Value(1.0)}, {"ledIntensity", Value(49.9)}},
         LedModel("1", 49, std::nullopt)},
        {"modeAlone", {{"ledMode", Value(3)}}, std::nullopt},
        {"intensityAlone", {{"ledIntensity", Value(50)}}, std::nullopt},
        {"modeAsText", {{"ledMode", Value("3")}, {"ledIntensity", Value(50)}}, std::nullopt},
        {"hugeIntensity", {{"ledMode", Value(3)}, {"ledIntensity", Value(1e300)}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto object = LedObject::fromDictionary(c.section);
        object->updateModel();
        EXPECT_EQ(object->currentLedMode, c.expected) << c.name;
    }
}

struct OutgoingCase {
    const char* name;
    LedModel model;
    ValueMap expected;
};

// A mode may be a name or a digit: "disco" is written as 3 and "2" as 2. An unset or unknown mode
// falls back to 1, and the lookup is case-sensitive, so "Disco" also ends up as 1. Without an
// intensity or an on/off state the whole section is empty, not just the missing field.
TEST(LedObjectTest, OutgoingSectionNeedsIntensityAndState) {
    const std::vector<OutgoingCase> cases = {
        {"disco",
         LedModel("disco", 40, true),
         {{"ledEnable", Value(true)}, {"ledIntensity", Value(40)}, {"ledMode", Value(3)}}},
        {"constantOff",
         LedModel("2", 10, false),
         {{"ledEnable", Value(false)}, {"ledIntensity", Value(10)}, {"ledMode", Value(2)}}},
        {"noModeIsBlinking",
         LedModel(std::nullopt, 10, true),
         {{"ledEnable", Value(true)}, {"ledIntensity", Value(10)}, {"ledMode", Value(1)}}},
        {"unknownModeIsBlinking",
         LedModel("Disco", 10, true),
         {{"ledEnable", Value(true)}, {"ledIntensity", Value(10)}, {"ledMode", Value(1)}}},
        {"noState", LedModel("3", 10, std::nullopt), {}},
        {"noIntensity", LedModel("3", std::nullopt, true), {}},
    };
    for (const auto& c : cases) {
        auto object = LedObject::toObject(c.model);
        ASSERT_TRUE(object) << c.name;
        EXPECT_EQ(object->toDict(), c.expected) << c.name;
    }
    EXPECT_EQ(LedObject::toObject(std::nullopt), nullptr);
}

// Neither the unknown "extra" member nor the derived currentLedMode may leak into the written
// section, and the absent ledEnable must not be added.
TEST(LedObjectTest, DecodedSectionWritesBackOnlyItsSectionFields) {
    auto object = LedObject::fromDictionary(
        {{"ledMode", Value(3)}, {"ledIntensity", Value(50)}, {"extra", Value(1)}});
    object->updateModel();
    ASSERT_TRUE(object->currentLedMode);
    EXPECT_EQ(object->toDict().keys(), (std::vector<std::string>{"ledIntensity", "ledMode"}));
}

}  // namespace
}  // namespace quellarion
