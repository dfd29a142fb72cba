// The system-data record of the dynamic topic, received and sent.

#include <gtest/gtest.h>

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/state/SystemData.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// Keys come in the map's own order, so comparing them with a vector checks the order too.
std::vector<std::string> keysOf(const ValueMap& map) {
    return map.keys();
}

class SystemDataTest : public ::testing::Test {
  protected:
    testing::ScopedRuntime m_runtime;
};

TEST_F(SystemDataTest, SystemDataReadsOnlyTextListsAndWholeCounts) {
    auto good = SystemData::fromDictionary(
        ValueMap{{"content", Value(ValueList{Value("1"), Value("ab")})}, {"rTurnOnCount", 7}});
    ASSERT_TRUE(good->content);
    EXPECT_EQ(*good->content, (std::vector<std::string>{"1", "ab"}));
    EXPECT_EQ(good->rTurnOnCount, 7);

    // One element of the wrong kind rejects the whole list, not just that element, and 7.5 is not
    // rounded to a count. The object is still built, with both members absent.
    auto bad = SystemData::fromDictionary(
        ValueMap{{"content", Value(ValueList{Value("1"), Value(2)})}, {"rTurnOnCount", 7.5}});
    EXPECT_FALSE(bad->content);
    EXPECT_FALSE(bad->rTurnOnCount);
}

// toObject wants the field list first and a whole count of zero or more second. Anything else
// gives a null pointer, not a half-filled object.
TEST_F(SystemDataTest, SystemDataBuilderChecksItsArguments) {
    const std::vector<std::string> fields{"3", "0", "12"};
    struct Row {
        const char* name;
        std::optional<CommandArguments> args;
        bool built;
    };
    // The type of the count decides, not only its value: int and 64-bit 1 would both do, while the
    // double 1.0 and the text "1" are refused. Elements after the second are not looked at.
    const std::vector<Row> rows = {
        {"list and zero", CommandArguments{fields, std::int64_t{0}}, true},
        {"list and an int", CommandArguments{fields, 12}, true},
        {"extra elements are ignored", CommandArguments{fields, 1, std::string("x")}, true},
        {"negative count", CommandArguments{fields, -1}, false},
        {"no list", std::nullopt, false},
        {"empty list", CommandArguments{}, false},
        {"one element", CommandArguments{fields}, false},
        {"count as text", CommandArguments{fields, std::string("1")}, false},
        {"count as double", CommandArguments{fields, 1.0}, false},
        {"fields as text", CommandArguments{std::string("3,0"), 1}, false},
        {"swapped", CommandArguments{1, fields}, false},
        {"neither kind", CommandArguments{false, false}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto object = SystemData::toObject(row.args);
        // Stops the test on a mismatch, so the dereferences below run only for rows where an
        // object was expected.
        ASSERT_EQ(object != nullptr, row.built);
        if (object) {
            EXPECT_EQ(keysOf(object->toDict()),
                      (std::vector<std::string>{"content", "rTurnOnCount"}));
            EXPECT_EQ(*object->content, fields);
        }
    }
    // Zero is a real count: it must be written as 0 and not left out as if it were absent.
    auto zero = SystemData::toObject(CommandArguments{fields, 0});
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(*zero->toDict().find("rTurnOnCount"), Value(0));
}

}  // namespace
}  // namespace quellarion
