/*
 * Pins down the value type that carries documents: which kind each C++ type becomes, how maps keep
 * their order and find keys, that copies are independent, and how collections become JSON. Kinds
 * matter as much as numbers, so equality and the exact readers are checked across kinds. A failed
 * JSON conversion gives an ordinary result, and its message on standard output is checked as well.
 */
#include "quellarion/Value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quellarion {
namespace {

TEST(ValueTest, KindsThatTheKitKeepsApart) {
    struct Row {
        Value value;
        Value::Kind kind;
    };
    const std::vector<Row> rows = {
        {Value(), Value::Kind::Null},
        {Value(true), Value::Kind::Bool},
        {Value(5), Value::Kind::Integer},
        {Value(std::int64_t{5}), Value::Kind::Integer},
        {Value(std::uint8_t{5}), Value::Kind::UnsignedByte},
        {Value(5.0f), Value::Kind::Float},
        {Value(5.0), Value::Kind::Double},
        {Value("5"), Value::Kind::Text},
        {Value(ValueList{}), Value::Kind::List},
        {Value(ValueMap{}), Value::Kind::Map},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.value.kind(), row.kind) << row.value.description();
    }
    // Same number, different kinds: not equal, and exact readers refuse the other kind.
    EXPECT_NE(Value(5), Value(std::uint8_t{5}));
    // Both hold exactly five, so nothing but the kind can make them differ.
    EXPECT_NE(Value(5.0f), Value(5.0));
    EXPECT_FALSE(Value(std::uint8_t{5}).integerValue().has_value());
    EXPECT_FALSE(Value(5.0f).doubleValue().has_value());
}

TEST(ValueTest, MapKeepsInsertionOrderAndTellsPresentWithoutValueFromMissing) {
    ValueMap m;
    m.set("b", 1);
    m.set("a", Value());
    m.set("b", 2);  // replaced in place
    EXPECT_EQ(m.keys(), (std::vector<std::string>{"b", "a"}));
    ASSERT_NE(m.find("a"), nullptr);
    EXPECT_TRUE(m.find("a")->isNull());
    // A null pointer means the key is absent, while a key stored without a value gives a pointer
    // to a null value.
    EXPECT_EQ(m.find("missing"), nullptr);
    ValueMap other{{"a", 1}, {"c", 3}};
    m.merge(other);
    // The merge overwrites "a" where it stands, even though it held null, and puts the new key "c"
    // at the end.
    EXPECT_EQ(m, (ValueMap{{"b", 2}, {"a", 1}, {"c", 3}}));
}

// Large maps look keys up through their index: it follows every change and
// every copy, and order stays the order of first insertion.
TEST(ValueTest, LargeMapFindsEveryKeyAfterChangesAndCopies) {
    ValueMap map;
    for (int i = 0; i < 100; ++i) {
        map.set("k" + std::to_string(i), Value(i));
    }
    map.set("k5", Value("five"));
    EXPECT_TRUE(map.erase("k0"));
    EXPECT_FALSE(map.erase("k0"));
    map["new"] = Value(true);
    ValueMap copy = map;
    ValueMap moved = std::move(copy);
    // The copy has been moved from, so the source map and the move's target are the two to check.
    // The size is 100 again: 100 keys, less "k0", plus "new".
    for (const ValueMap* m : {&map, &moved}) {
        EXPECT_EQ(m->size(), 100u);
        EXPECT_EQ(m->keys().front(), "k1");
        EXPECT_EQ(m->keys().back(), "new");
        EXPECT_EQ(*m->find("k5"), Value("five"));
        EXPECT_EQ(*m->find("k99"), Value(99));
        EXPECT_EQ(m->find("k0"), nullptr);
        EXPECT_EQ(*m->find("new"), Value(true));
    }
    // Clearing has to empty the index too, or a lookup of "k5" could lead to an entry that is
    // gone.
    map.clear();
    EXPECT_EQ(map.find("k5"), nullptr);
    map.set("k5", Value(1));
    EXPECT_EQ(*map.find("k5"), Value(1));
}

TEST(ValueTest, CopiesDoNotShareCollections) {
    Value a(ValueList{Value(1)});
    Value b = a;
    b.list()->push_back(Value(2));
    EXPECT_EQ(a.list()->size(), 1u);
}

TEST(ValueTest, JsonIsPrettyPrintedAndFailsSafely) {
    EXPECT_EQ(Value(ValueMap{}).json(), "{}");
    EXPECT_EQ(Value(ValueMap{{"1", "StatusCode: 1 - Success"}}).json(),
              "{\n  \"1\": \"StatusCode: 1 - Success\"\n}");
    EXPECT_EQ(Value(ValueList{Value(1), Value()}).json(), "[\n  1,\n  null\n]");
    // JSON has no form for NaN or infinity, the bytes FF FE are not UTF-8, and a text on its own
    // is refused because the top level must be a collection.
    const std::vector<Value> inexpressible = {
        Value(ValueMap{{"x", std::numeric_limits<double>::quiet_NaN()}}),
        Value(ValueList{Value(std::numeric_limits<float>::infinity())}),
        Value(ValueMap{{"bad", std::string("\xff\xfe")}}),
        Value("not a collection"),
    };
    for (const auto& v : inexpressible) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(v.json(), "{}");
        // An empty map also gives "{}", so the message is what tells a failure from an empty
        // result. Capture starts before the call and ends here, once for each value.
        EXPECT_NE(::testing::internal::GetCapturedStdout().find("json serialization error: "),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace quellarion
