// The robot's track from the dynamic topic.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <vector>

#include "model/state/CoordinatesObject.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

class CoordinatesObjectTest : public ::testing::Test {
  protected:
    testing::ScopedRuntime m_runtime;
};

// The list is taken whole or not at all: a single element that is not a map drops every point. A
// point itself needs no members, so an empty map counts as one.
TEST_F(CoordinatesObjectTest, CoordinatesReadOnlyAListOfMaps) {
    struct Row {
        const char* name;
        Value rtLocation;
        std::optional<std::size_t> points;
    };
    const ValueMap point{{"seq", Value(1)}, {"x", Value(2.5)}, {"y", Value(-3)}};
    const std::vector<Row> rows = {
        {"two points", Value(ValueList{Value(point), Value(ValueMap{})}), 2},
        {"empty list", Value(ValueList{}), 0},
        {"one element no map", Value(ValueList{Value(point), Value(4)}), std::nullopt},
        {"a map", Value(point), std::nullopt},
        {"a text", Value("[]"), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The stated length stays at 2 while the lists hold two points or none, so it does not
        // limit or check them.
        auto object = CoordinatesObject::fromDictionary(
            ValueMap{{"length", Value(2)}, {"rtLocation", row.rtLocation}});
        EXPECT_EQ(object->rtLocation.has_value(), row.points.has_value());
        if (row.points) {
            EXPECT_EQ(object->rtLocation->size(), *row.points);
        }
    }
    // A coordinate of the wrong type is lost without losing its point: x given as text disappears,
    // and the point is written out as an empty map.
    auto object = CoordinatesObject::fromDictionary(ValueMap{
        {"rtLocation", Value(ValueList{Value(point), Value(ValueMap{{"x", Value("1")}})})}});
    ASSERT_TRUE(object->rtLocation);
    EXPECT_EQ(Value(object->toDict()),
              Value(ValueMap{{"rtLocation", Value(ValueList{Value(point), Value(ValueMap{})})}}));
}

}  // namespace
}  // namespace quellarion
