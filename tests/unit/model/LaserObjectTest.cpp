/*
 * Covers both directions of LaserObject. A received section goes through fromDictionary and then
 * updateModel, which fills currentLaserMode; an outgoing one starts from a LaserModel in toObject
 * and is written by toDict. Reading accepts any subset of the switches, while writing needs all
 * three.
 */
#include "model/state/LaserObject.h"

#include <gtest/gtest.h>

namespace quellarion {
namespace {

// A missing switch stays unset and does not turn into false. Numbers are accepted as switches, 0
// as off and 2 as on. An empty laserEnable object still gives a model with nothing set, but a list
// or a text in its place gives no model.
TEST(LaserObjectTest, ModelFollowsTheSwitchesThatArePresent) {
    struct Case {
        const char* name;
        ValueMap section;
        std::optional<LaserModel> expected;
    };
    const std::vector<Case> cases = {
        {"laser1Only",
         {{"laserEnable", Value(ValueMap{{"laser1", Value(true)}})}},
         LaserModel{true, std::nullopt, std::nullopt}},
        {"allThreeAsNumbers",
         {{"laserEnable",
           Value(ValueMap{{"laser1", Value(0)}, {"laser2", Value(2)}, {"broadway", Value(1)}})}},
         LaserModel{false, true, true}},
        {"emptySwitches",
         {{"laserEnable", Value(ValueMap{})}},
         LaserModel{std::nullopt, std::nullopt, std::nullopt}},
        {"intensityIsNotUsed", {{"laserIntensity", Value(50)}}, std::nullopt},
        {"switchesNotAnObject", {{"laserEnable", Value(ValueList{Value(true)})}}, std::nullopt},
        {"switchesAsText", {{"laserEnable", Value("laser1")}}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto object = LaserObject::fromDictionary(c.section);
        object->updateModel();
        EXPECT_EQ(object->currentLaserMode, c.expected) << c.name;
        // The nested object and the model must appear together or not at all.
        EXPECT_EQ(object->laserEnable != nullptr, c.expected.has_value()) << c.name;
    }
}

TEST(LaserObjectTest, OutgoingSectionNeedsAllThreeSwitches) {
    auto full = LaserObject::toObject(LaserModel{true, false, true});
    ASSERT_TRUE(full);
    EXPECT_EQ(full->toDict(),
              (ValueMap{{"laserEnable", Value(ValueMap{{"laser1", Value(true)},
                                                       {"laser2", Value(false)},
                                                       {"broadway", Value(true)}})}}));
    // A partial model still yields an object; it is the written section that stays empty.
    for (const LaserModel& partial : {LaserModel{true, false, std::nullopt},
                                      LaserModel{std::nullopt, true, true}, LaserModel{}}) {
        auto object = LaserObject::toObject(partial);
        ASSERT_TRUE(object);
        EXPECT_TRUE(object->toDict().empty());
    }
    EXPECT_EQ(LaserObject::toObject(std::nullopt), nullptr);
}

}  // namespace
}  // namespace quellarion
