/*
 * Checks how a filter section is read, decoded and written back. Reading and decoding are two
 * steps: fromDictionary() takes the raw values, and only updateModel() turns the fill number into
 * a FilterState, so a caller that skips it sees no state. Writing goes the other way and carries
 * the reset flag.
 */
#include "model/state/FBIObject.h"

#include <gtest/gtest.h>

namespace quellarion {
namespace {

TEST(FBIObjectTest, FillStateIsAlwaysDecoded) {
    struct Case {
        const char* name;
        ValueMap section;
        FilterState expected;
    };
    // A missing or non-numeric state decodes as empty(0), while a number outside the known values
    // becomes unknown(). Fractions are cut, not rounded, so 25.5 gives 25. 102 stands for no
    // filter, which is why not everything above 100 is unknown.
    const std::vector<Case> cases = {
        {"state85", {{"state", Value(85)}}, FilterState(85)},
        {"onlyReset", {{"resetFBI", Value(true)}}, FilterState::empty(0)},
        {"stateAsText", {{"state", Value("85")}}, FilterState::empty(0)},
        {"fractionCutOff", {{"state", Value(25.5)}}, FilterState::partllyFull(25)},
        {"full", {{"state", Value(100)}}, FilterState::full(100)},
        {"noFilter", {{"state", Value(102)}}, FilterState::notExists()},
        {"outOfRange", {{"state", Value(1e300)}}, FilterState::unknown()},
        {"negative", {{"state", Value(-1)}}, FilterState::unknown()},
    };
    for (const auto& c : cases) {
        auto object = FBIObject::fromDictionary(c.section);
        EXPECT_FALSE(object->currentFilterState) << "made only by updateModel()";
        object->updateModel();
        // Decoding yields a state for every row, so even bad input leaves the optional filled
        // after updateModel().
        ASSERT_TRUE(object->currentFilterState) << c.name;
        EXPECT_EQ(*object->currentFilterState, c.expected) << c.name;
    }
}

// The number 1 is accepted as true, but other non-zero numbers are not: 2 reads as false, and so
// does the text "true".
TEST(FBIObjectTest, ResetIsTrueOnlyForTrueOrOne) {
    struct Case {
        Value value;
        bool expected;
    };
    for (const auto& c : std::vector<Case>{{Value(true), true},
                                           {Value(1), true},
                                           {Value(false), false},
                                           {Value(0), false},
                                           {Value(2), false},
                                           {Value("true"), false}}) {
        EXPECT_EQ(FBIObject::fromDictionary({{"resetFBI", c.value}})->resetFBI, c.expected)
            << c.value.description();
    }
}

TEST(FBIObjectTest, ResetRequestCarriesOnlyTheFlag) {
    const auto resetObject = FBIObject::fromDictionary(ValueMap{});
    auto& reset = *resetObject;
    reset.resetFBI = true;
    EXPECT_EQ(reset.toDict(), (ValueMap{{"resetFBI", Value(true)}}));
    // The flag is never left out: a section without it reads as false, and that false is written.
    EXPECT_EQ(FBIObject::fromDictionary(ValueMap{})->toDict(),
              (ValueMap{{"resetFBI", Value(false)}}));
}

}  // namespace
}  // namespace quellarion
