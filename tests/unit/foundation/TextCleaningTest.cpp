#include "foundation/TextCleaning.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "foundation/vocabulary/Graphemes.h"
#include "foundation/vocabulary/Utf8.h"

namespace quellarion {
namespace {

using namespace std::string_literals;

// The quick path for plain text gives what comparing whole characters gives,
// on the texts where the two could part: CR LF (one character), controls, the
// last code points before the combining marks and the first of them, and
// ill-formed UTF-8.
TEST(TextCleaningTest, PlainTextCleansAsWholeCharactersDo) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a\r\nb", "ab"},
        {"\r\n\r\n", ""},
        {"\n\r", ""},
        {"x\ry\nz", "xyz"},
        {"\x01\x02\x1f\x7f"
         "A",
         "A"},
        {"a\0b"s, "ab"},
        {" !\"#$%&'()*+,-./0123456789:;<=>?@AZ[\\]^_`az{|}~", " !()+-./0123456789=AZ_az"},
        {"a\xC2\x80"
         "b",
         "ab"},  // U+0080, a control
        {"a\xC2\xAD"
         "b",
         "ab"},  // soft hyphen
        {"a\xC2\xA0"
         "b",
         "ab"},  // no-break space
        {"\xC2\xA9"
         "a\xC2\xAE",
         "a"},  // the pictographs of Latin-1
        {"\xC3\xA9t\xC3\xA9", "t"},
        {"e\xCB\xBF", "e"},     // U+02FF, the last before the combining marks
        {"e\xCC\x80 x", " x"},  // U+0300 joins the letter before it
        {"\r\xCC\x80\n", ""},   // a mark after CR stands alone
        {"ab\xC2", "ab"},       // a lead byte at the end
        {"a\xC2"
         "b",
         "ab"},  // a lead byte without its continuation
        {"a\xC0\x80"
         "b",
         "ab"},  // an overlong NUL
        {"a\xC1\xBF"
         "b",
         "ab"},  // an overlong "DEL"
        {"a\x80"
         "b",
         "ab"},  // a continuation byte alone
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        EXPECT_EQ(clean(c.text), c.expected);
        EXPECT_EQ(detail::cleanByCharacters(c.text), c.expected);
    }
}

// What the quick path stands on: below U+0300 no two code points form one
// character except CR LF. Every ordered pair of those code points, next to
// each other, as the kit's grapheme helper splits them.
TEST(TextCleaningTest, BelowTheCombiningMarksOnlyCrLfJoins) {
    constexpr char32_t kEnd = 0x300;
    for (char32_t first = 0; first < kEnd; ++first) {
        std::string text;
        std::vector<std::string> expected;
        for (char32_t second = 0; second < kEnd; ++second) {
            for (char32_t c : {first, second}) {
                appendUtf8(text, c);
                if (c == U'\n' && !expected.empty() && expected.back() == "\r") {
                    expected.back() += '\n';
                } else {
                    expected.push_back(utf8FromCodePoint(c));
                }
            }
        }
        const auto clusters = userCharacters(text);
        ASSERT_TRUE(clusters.has_value());
        ASSERT_EQ(*clusters, expected) << "next to U+" << std::hex << static_cast<int>(first);
    }
}

// Random texts mixing plain text with what leaves the quick path (combining
// marks, a flag, an emoji with a joiner, ill-formed bytes): the same result as
// comparing whole characters.
TEST(TextCleaningTest, RandomTextsCleanAsWholeCharactersDo) {
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             "0",
                                             " ",
                                             "(",
                                             "/",
                                             "_",
                                             "\r",
                                             "\n",
                                             "\r\n",
                                             "\t",
                                             "\0"s,
                                             "\x7f",
                                             "#",
                                             "\xC2\x85",
                                             "\xC2\xA0",
                                             "\xC2\xAD",
                                             "\xC3\x9F",
                                             "\xC9\x90",
                                             "\xCB\xBF",
                                             "\xCC\x81",
                                             "\xCD\xAF",
                                             "\xE2\x80\x8D",
                                             "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
                                             "\xF0\x9F\x98\x80",
                                             "\xC3",
                                             "\x80",
                                             "\xFF",
                                             "\xE0\xA4\x95\xE0\xA5\x8D"};
    std::mt19937 random(27);
    std::uniform_int_distribution<std::size_t> length(0, 12);
    std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (std::size_t n = length(random); n > 0; --n) {
            text += pieces[piece(random)];
        }
        ASSERT_EQ(clean(text), detail::cleanByCharacters(text)) << ::testing::PrintToString(text);
    }
}

}  // namespace
}  // namespace quellarion
