#include "foundation/vocabulary/JsonValue.h"

#include <gtest/gtest.h>

#include <string>

namespace quellarion {
namespace {

TEST(JsonValueTest, ReadsEveryKindTheKitReceives) {
    auto v = parseJsonValue(
        R"({"Status":"1","Data":{"n":-3,"big":18446744073709551615,"f":0.5,"b":true,"l":[null,"x"]}})");
    ASSERT_TRUE(v && v->isMap());
    const ValueMap& data = *v->map()->find("Data")->map();
    EXPECT_EQ(*data.find("n"), Value(-3));
    EXPECT_TRUE(data.find("big")->isDouble());  // beyond int64: a double, not a wrapped integer
    EXPECT_EQ(*data.find("f"), Value(0.5));
    EXPECT_EQ(*data.find("b"), Value(true));
    EXPECT_EQ(*data.find("l"), Value(ValueList{Value(), Value("x")}));
    EXPECT_EQ(v->map()->keys(), (std::vector<std::string>{"Status", "Data"}));
}

TEST(JsonValueTest, RefusesTextThatIsNotJsonOrNestsTooDeep) {
    EXPECT_FALSE(parseJsonValue("").has_value());
    EXPECT_FALSE(parseJsonValue("<html>").has_value());
    EXPECT_FALSE(parseJsonValue("{\"a\":").has_value());
    const std::string deep = std::string(1000000, '[') + std::string(1000000, ']');
    EXPECT_FALSE(parseJsonValue(deep).has_value());
    const std::string atLimit = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parseJsonValue(atLimit).has_value());
    // Brackets inside strings do not count.
    EXPECT_TRUE(parseJsonValue("[\"" + std::string(500, '[') + "\"]").has_value());
}

}  // namespace
}  // namespace quellarion
