#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>

#include "support/CpuTime.h"
#include "support/CraftedPlists.h"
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

// libplist copies a shared object once per reference and recurses once per
// level: what would expand without bound or nest past the kit's bound is
// refused before libplist reads it, in either form.
// An ASCII-typed text with a high byte (as a planted or damaged record may hold)
// reads as Latin-1 text, in keys and values alike, and writes and reads back the
// same; it must never read once and then fail on the next start.
TEST(PropertyListTest, AsciiTypedTextWithHighBytesReadsAsLatin1AndRoundTrips) {
    const Bytes list = {
        'b',  'p',  'l',  'i', 's', 't', '0', '0', 0xD1, 0x01, 0x02,  // {obj1: obj2}
        0x52, 0x6B, 0xE9,                                             // "k\xE9"
        0x52, 0x83, 0x61,                                             // "\x83a"
        0x08, 0x0B, 0x0E,                                             // offsets
        0,    0,    0,    0,   0,   0,   1,   1,  // trailer: offset and reference sizes
        0,    0,    0,    0,   0,   0,   0,   3,  // objects
        0,    0,    0,    0,   0,   0,   0,   0,  // top object
        0,    0,    0,    0,   0,   0,   0,   17  // offset table
    };
    auto first = readPropertyList(list);
    ASSERT_TRUE(first && first->isMap());
    const auto* value = first->map()->find("k\xC3\xA9");
    ASSERT_NE(value, nullptr);
    ASSERT_NE(value->text(), nullptr);
    EXPECT_EQ(*value->text(),
              "\xC2\x83"
              "a");
    auto written = writeBinaryPropertyList(*first);
    ASSERT_TRUE(written);
    auto again = readPropertyList(*written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *first);
}

TEST(PropertyListTest, ListsThatExpandOrNestBeyondTheBoundReadAsNothing) {
    using testing::binaryChainPlist;
    using testing::sharedReferencePlist;
    using testing::xmlNestedPlist;
    auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    auto nested = [](std::size_t levels) {
        Value v("x");
        for (std::size_t i = 0; i < levels; ++i) {
            v = Value(ValueList{std::move(v)});
        }
        return v;
    };
    struct Row {
        const char* name;
        Bytes contents;
        bool reads;
    };
    const std::vector<Row> rows = {
        {"shared references 30 levels deep", sharedReferencePlist(30), false},
        {"shared references 12 levels deep (4,096 leaves)", sharedReferencePlist(12), true},
        {"binary chain 100,000 deep", binaryChainPlist(100'000), false},
        {"binary chain at the bound", binaryChainPlist(kMaxPropertyListDepth - 1), true},
        {"XML nested a million deep", bytes(xmlNestedPlist(1'000'000)), false},
        {"XML at the bound", bytes(xmlNestedPlist(kMaxPropertyListDepth)), true},
        {"XML past the bound", bytes(xmlNestedPlist(kMaxPropertyListDepth + 8)), false},
        {"written at the bound", *writeBinaryPropertyList(nested(kMaxPropertyListDepth)), true},
        {"written past the bound", *writeBinaryPropertyList(nested(kMaxPropertyListDepth + 8)),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(readPropertyList(row.contents).has_value(), row.reads);
    }
    // Twelve levels of sharing are expanded in full.
    auto shared = readPropertyList(sharedReferencePlist(12));
    ASSERT_TRUE(shared && shared->isList());
    EXPECT_EQ(shared->list()->size(), 2u);
}

// Reading a dictionary costs about the same per key whatever the count: ten
// times the keys stay far below the hundred times of a quadratic reader (the
// margin covers libplist's own growth and a loaded machine).
TEST(PropertyListTest, ReadTimeIsLinearInTheNumberOfKeys) {
    auto dictionary = [](std::size_t n) {
        std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)";
        for (std::size_t i = 0; i < n; ++i) {
            out += "<key>k" + std::to_string(i) + "</key><integer>1</integer>";
        }
        out += "</dict></plist>";
        return Bytes(out.begin(), out.end());
    };
    auto fastest = [](const Bytes& b, std::size_t keys) {
        double best = 1e9;
        for (int run = 0; run < 5; ++run) {
            const double start = testing::threadCpuSeconds();
            auto v = readPropertyList(b);
            best = std::min(best, testing::threadCpuSeconds() - start);
            EXPECT_TRUE(v && v->isMap() && v->map()->size() == keys);
        }
        return best;
    };
    const double small = fastest(dictionary(2'000), 2'000);
    const double large = fastest(dictionary(20'000), 20'000);
    EXPECT_LE(large, 25 * small) << "2,000 keys: " << small << " s, 20,000 keys: " << large << " s";
}

TEST(PropertyListTest, NonFiniteNumbersAreRefusedNotWritten) {
    EXPECT_FALSE(
        writeBinaryPropertyList(Value(ValueMap{{"x", std::numeric_limits<double>::quiet_NaN()}})));
}

}  // namespace
}  // namespace quellarion::platform
