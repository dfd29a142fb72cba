/*
 * Exercises the two ways an InWatModel comes about: make, which fills in defaults, and the
 * decoders fromDictionary and fromArray, which leave absent fields unset. updateModel then derives
 * needToSetPrehold from preHoldTime, so a decoded model has to go through it before the flag is
 * read.
 */
#include "model/state/InWatModel.h"

#include <gtest/gtest.h>

namespace quellarion {
namespace {

TEST(InWatModelTest, PlainObjectCarriesTheDefaults) {
    const auto model = InWatModel::make();
    EXPECT_EQ(model->toDict(), (ValueMap{{"preHoldTime", Value(60)},
                                         {"periodicInterval", Value(20)},
                                         {"needToSetPrehold", Value(false)}}));
    const auto given = InWatModel::make(90, 15);
    EXPECT_EQ(given->toDict(), (ValueMap{{"preHoldTime", Value(90)},
                                         {"periodicInterval", Value(15)},
                                         {"needToSetPrehold", Value(false)}}));
}

// fromArray does not assign by position: the 60 and 20 in the list are ignored and both fields
// stay unset.
TEST(InWatModelTest, SectionWithoutKeysTakesNoDefault) {
    auto model = InWatModel::fromDictionary({});
    EXPECT_FALSE(model->preHoldTime);
    EXPECT_FALSE(model->periodicInterval);
    auto fromList = InWatModel::fromArray({Value(60), Value(20)});
    EXPECT_FALSE(fromList->preHoldTime);
    EXPECT_FALSE(fromList->periodicInterval);
}

// The fraction is dropped before the range check: 121.9 counts as 121 and 255.5 as 255, both
// inside, while 120.9 becomes 120 and falls out. Text, booleans, an empty value and the huge 1e300
// all leave the flag false.
TEST(InWatModelTest, PreholdMustBeSetOnlyBetween121And255) {
    struct Case {
        Value preHoldTime;
        bool expected;
    };
    const std::vector<Case> cases = {
        {Value(120), false},   {Value(121), true},   {Value(200), true},    {Value(255), true},
        {Value(256), false},   {Value(121.9), true}, {Value(120.9), false}, {Value(255.5), true},
        {Value(1e300), false}, {Value(-121), false}, {Value("150"), false}, {Value(), false},
        {Value(true), false},
    };
    for (const auto& c : cases) {
        auto model = InWatModel::fromDictionary({{"preHoldTime", c.preHoldTime}});
        model->updateModel();
        EXPECT_EQ(model->needToSetPrehold, c.expected) << c.preHoldTime.description();
    }
    // 150 would be in range as a prehold, but here it is the interval, which must not raise the
    // flag.
    auto none = InWatModel::fromDictionary({{"periodicInterval", Value(150)}});
    none->updateModel();
    EXPECT_FALSE(none->needToSetPrehold);
}

}  // namespace
}  // namespace quellarion
