#include "foundation/vocabulary/JsonValue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "support/CpuTime.h"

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

TEST(JsonValueTest, RepeatedKeyKeepsItsFirstPlaceAndTakesItsLastValue) {
    // Past the size where maps index their keys as well as below it.
    for (const std::size_t filler : {std::size_t{0}, std::size_t{40}}) {
        SCOPED_TRACE(filler);
        std::string text = R"({"a":1,"b":2)";
        for (std::size_t i = 0; i < filler; ++i) {
            text += ",\"f" + std::to_string(i) + "\":0";
        }
        text += R"(,"a":3})";
        auto v = parseJsonValue(text);
        ASSERT_TRUE(v && v->isMap());
        EXPECT_EQ(v->map()->size(), filler + 2);
        EXPECT_EQ(v->map()->keys().front(), "a");
        EXPECT_EQ(*v->map()->find("a"), Value(3));
    }
}

// Reading keys costs the same per key whatever the count: ten times the keys
// take about ten times as long, not a hundred.
TEST(JsonValueTest, ParseTimeIsLinearInTheNumberOfKeys) {
    auto object = [](std::size_t n) {
        std::string out = R"({"Status":"1","Data":{)";
        for (std::size_t i = 0; i < n; ++i) {
            out += (i ? ",\"key" : "\"key") + std::to_string(i) + "\":\"v\"";
        }
        return out + "}}";
    };
    // The best of several runs, in this thread's CPU time.
    auto fastest = [](const std::string& text) {
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            const double start = testing::threadCpuSeconds();
            auto v = parseJsonValue(text);
            best = std::min(best, testing::threadCpuSeconds() - start);
            EXPECT_TRUE(v.has_value());
        }
        return best;
    };
    // Ten times the keys: a linear parser takes about ten times as long (a
    // little more as the larger text leaves the caches, much more under a
    // sanitizer's allocator), a quadratic one a hundred times. The bound sits
    // between, far enough from both that a loaded machine cannot cross it.
    const double small = fastest(object(10'000));
    const double large = fastest(object(100'000));
    EXPECT_LE(large, 40 * small) << "10,000 keys: " << small << " s, 100,000 keys: " << large
                                 << " s";
}

TEST(JsonValueTest, TextWithMoreValuesThanTheBoundIsRefusedAsTooLarge) {
    auto zeros = [](std::size_t n) {
        std::string out = "[";
        for (std::size_t i = 0; i < n; ++i) {
            out += i ? ",0" : "0";
        }
        return out + "]";
    };
    // The list itself counts as one value.
    EXPECT_EQ(parseJson(zeros(9), kMaxJsonDepth, 10).refusal, JsonRefusal::none);
    EXPECT_EQ(parseJson(zeros(10), kMaxJsonDepth, 10).refusal, JsonRefusal::tooLarge);
    EXPECT_EQ(parseJson("[[],[],[],[],[],[],[],[],[],[]]", kMaxJsonDepth, 10).refusal,
              JsonRefusal::tooLarge);
    EXPECT_FALSE(parseJsonValue(zeros(kMaxJsonNodes)).has_value());
    EXPECT_EQ(parseJson("[1,").refusal, JsonRefusal::notJson);
    EXPECT_EQ(parseJson(std::string(200, '[')).refusal, JsonRefusal::tooDeep);
}

}  // namespace
}  // namespace quellarion
