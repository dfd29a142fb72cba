/*
 * Checks how UTF-8 text is split into the characters a user sees, and that the encoder and the
 * decoder agree at the edges of each encoded length. Ill-formed input must give no value, and a
 * surrogate must add no bytes.
 */
#include "foundation/vocabulary/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellarion {
namespace {

TEST(Utf8Test, UserCharactersCountWhatAUserSees) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t count;
    };
    const std::vector<Row> rows{
        {"ascii", "abc", 3},
        {"combining accent", "e\xCC\x81x", 2},
        {"flag of two regional indicators", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1},
        {"two flags", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 2},
        {"family joined by zero-width joiners",
         "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},
        {"CR LF", "\r\n", 1},
        {"LF CR", "\n\r", 2},
        {"a mark after CR stands alone", "\r\xCC\x81", 2},
        {"empty", "", 0},
    };
    for (const auto& row : rows) {
        const auto characters = userCharacters(row.text);
        ASSERT_TRUE(characters) << row.name;
        EXPECT_EQ(characters->size(), row.count) << row.name;
        std::string joined;
        for (const auto& c : *characters) {
            joined += c;
        }
        // Joining the pieces must give the input back byte for byte, so a right count with lost or
        // moved bytes still fails.
        EXPECT_EQ(joined, row.text) << row.name;
    }
    EXPECT_FALSE(userCharacters("\xED\xA0\x80"));  // a surrogate
}

// The encoder writes what the decoder reads back, at each length's edges.
TEST(Utf8Test, EncodingRoundTripsAtEveryLength) {
    // The encoded length grows from U+007F to U+0080, from U+07FF to U+0800 and from U+FFFD to
    // U+10000.
    for (char32_t cp : {U'\u0000', U'\u007F', U'\u0080', U'\u00E9', U'\u07FF', U'\u0800', U'\uFFFD',
                        U'\U00010000', U'\U0001F44D', U'\U0010FFFF'}) {
        std::string text;
        appendUtf8(text, cp);
        const auto points = decodeUtf8(text);
        ASSERT_TRUE(points) << static_cast<unsigned>(cp);
        ASSERT_EQ(points->size(), 1U);
        EXPECT_EQ(points->front().value, cp);
        // The end is a byte offset: U+00E9 takes two bytes, so its end is 2.
        EXPECT_EQ(points->front().end, text.size());
    }
    std::string surrogate;
    appendUtf8(surrogate, 0xD800);
    // A refused code point leaves the text as it was, with no replacement character.
    EXPECT_TRUE(surrogate.empty());
}

}  // namespace
}  // namespace quellarion
