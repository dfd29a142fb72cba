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

    auto bad = SystemData::fromDictionary(
        ValueMap{{"content", Value(ValueList{Value("1"), Value(2)})}, {"rTurnOnCount", 7.5}});
    EXPECT_FALSE(bad->content);
    EXPECT_FALSE(bad->rTurnOnCount);
}

TEST_F(SystemDataTest, SystemDataBuilderChecksItsArguments) {
    const std::vector<std::string> fields{"3", "0", "12"};
    struct Row {
        const char* name;
        std::optional<ArgumentList> args;
        bool built;
    };
    const std::vector<Row> rows = {
        {"list and zero", ArgumentList{fields, std::int64_t{0}}, true},
        {"list and an int", ArgumentList{fields, 12}, true},
        {"extra elements are ignored", ArgumentList{fields, 1, std::string("x")}, true},
        {"negative count", ArgumentList{fields, -1}, false},
        {"no list", std::nullopt, false},
        {"empty list", ArgumentList{}, false},
        {"one element", ArgumentList{fields}, false},
        {"count as text", ArgumentList{fields, std::string("1")}, false},
        {"count as double", ArgumentList{fields, 1.0}, false},
        {"fields as text", ArgumentList{std::string("3,0"), 1}, false},
        {"swapped", ArgumentList{1, fields}, false},
        {"empty any", ArgumentList{std::any(), std::any()}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto object = SystemData::toObject(row.args);
        ASSERT_EQ(object != nullptr, row.built);
        if (object) {
            EXPECT_EQ(keysOf(object->toDict()),
                      (std::vector<std::string>{"content", "rTurnOnCount"}));
            EXPECT_EQ(*object->content, fields);
        }
    }
    auto zero = SystemData::toObject(ArgumentList{fields, 0});
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(*zero->toDict().find("rTurnOnCount"), Value(0));
}

}  // namespace
}  // namespace quellarion
