#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/TempDir.h"

namespace quellarion::platform {
namespace {

TEST(PropertyListTest, BinaryRoundTripKeepsKindsAndOrderOfContents) {
    const Value record(ValueMap{{"email", "user@example.com"},
                                {"userID", 42},
                                {"negative", -5},
                                {"isVerified", true},
                                {"ratio", 0.25},
                                {"robots", ValueList{Value("SN1"), Value("SN2")}}});
    auto bytes = writeBinaryPropertyList(record);
    ASSERT_TRUE(bytes.has_value());
    ASSERT_GE(bytes->size(), 8u);
    EXPECT_EQ(std::string(bytes->begin(), bytes->begin() + 8), "bplist00");
    auto back = readPropertyList(*bytes);
    ASSERT_TRUE(back && back->isMap());
    for (const auto& [key, value] : *record.map()) {
        const Value* read = back->map()->find(key);
        ASSERT_NE(read, nullptr) << key;
        EXPECT_EQ(*read, value) << key;
    }
}

TEST(PropertyListTest, XmlFileReadsAsADictionary) {
    testing::TempDir dir;
    const auto path = dir.write("Info.plist", R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>AppKey</key><string>k</string><key>Count</key><integer>3</integer></dict></plist>)");
    auto v = readPropertyListFile(path);
    ASSERT_TRUE(v && v->isMap());
    EXPECT_EQ(*v->map()->find("AppKey"), Value("k"));
    EXPECT_EQ(*v->map()->find("Count"), Value(3));
}

TEST(PropertyListTest, JunkMissingAndEmptyInputReadAsNothing) {
    testing::TempDir dir;
    EXPECT_FALSE(readPropertyListFile(dir.file("missing.plist")).has_value());
    EXPECT_FALSE(readPropertyListFile(dir.write("empty.plist", "")).has_value());
    EXPECT_FALSE(
        readPropertyList(Bytes{'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3}).has_value());
    EXPECT_FALSE(readPropertyList(Bytes{'<', 'p', 'l'}).has_value());
}

TEST(PropertyListTest, NonFiniteNumbersAreRefusedNotWritten) {
    EXPECT_FALSE(
        writeBinaryPropertyList(Value(ValueMap{{"x", std::numeric_limits<double>::quiet_NaN()}})));
}

}  // namespace
}  // namespace quellarion::platform
