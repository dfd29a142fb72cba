/*
 * Checks how text is split into the characters a reader sees, how those are classified, and how
 * code points convert to UTF-8 and UTF-16. graphemeClusters and userCharacters agree on samples
 * such as flags and CR LF but differ on ill-formed UTF-8: the first puts U+FFFD in place of a bad
 * byte, the second returns no value.
 */
#include "foundation/vocabulary/Graphemes.h"

#include "foundation/vocabulary/Utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellarion {
namespace {

TEST(GraphemesTest, ClustersAreWhatAReaderCountsAsCharacters) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> rows{
        {"", {}},
        {"ab", {"a", "b"}},
        {"e\xcc\x81x", {"e\xcc\x81", "x"}},  // combining accent
        {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7", {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"}},  // flag
        {"\r\n", {"\r\n"}},
        {"a\xff", {"a", "\xef\xbf\xbd"}},  // ill-formed byte: U+FFFD
    };
    for (const auto& [text, clusters] : rows) {
        EXPECT_EQ(graphemeClusters(text), clusters);
        EXPECT_EQ(graphemeCount(text), clusters.size());
    }
}

TEST(GraphemesTest, UserCharactersCountWhatAUserSees) {
    struct Row {
        const char* name;
        std::string text;
        std::size_t count;
    };
    // Regional indicators pair up from the left, so four of them make two flags. CR LF is one
    // character but LF CR two, and a combining mark does not attach to a control such as CR.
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
        // Joining the pieces must give back the input exactly, so splitting neither drops nor
        // alters a byte.
        EXPECT_EQ(joined, row.text) << row.name;
    }
    EXPECT_FALSE(userCharacters("\xED\xA0\x80"));  // a surrogate
}

TEST(GraphemesTest, CharacterClassesFollowTheFirstCodePoint) {
    struct Row {
        const char* character;
        bool digit;
        bool letter;
        bool space;
    };
    // The first code point decides: "e" plus an accent is a letter, and an accent alone counts as
    // one too. Tab is white space here while a line feed is not, and the empty string belongs to
    // no class.
    const std::vector<Row> rows{
        {"7", true, false, false},
        {"\xd9\xa3", true, false, false},   // ARABIC-INDIC DIGIT THREE
        {"\xc2\xbd", false, false, false},  // VULGAR FRACTION ONE HALF is No, not Nd
        {"K", false, true, false},
        {"\xc3\x89", false, true, false},
        {"\xcc\x81", false, true, false},  // a lone combining mark is M
        {"e\xcc\x81", false, true, false},
        {" ", false, false, true},
        {"\t", false, false, true},
        {"\xc2\xa0", false, false, true},  // NO-BREAK SPACE
        {"\n", false, false, false},
        {"_", false, false, false},
        {"", false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.character);
        EXPECT_EQ(isDecimalDigitCharacter(row.character), row.digit);
        EXPECT_EQ(isLetterCharacter(row.character), row.letter);
        EXPECT_EQ(isWhiteSpaceCharacter(row.character), row.space);
    }
}

TEST(GraphemesTest, CodePointsAndUtf16Units) {
    EXPECT_EQ(utf8FromCodePoint(U'D'), "D");
    EXPECT_EQ(utf8FromCodePoint(0x12F), "\xc4\xaf");
    // A surrogate and a value above U+10FFFF cannot be encoded, and the result is empty text.
    EXPECT_EQ(utf8FromCodePoint(0xD800), "");
    EXPECT_EQ(utf8FromCodePoint(0x110000), "");
    // U+1F600 lies beyond 16 bits: less 0x10000 it is 0xF600, whose upper ten bits give 0xD800 +
    // 0x3D and lower ten 0xDC00 + 0x200.
    EXPECT_EQ(utf16CodeUnits("a\xf0\x9f\x98\x80"), (std::u16string{u'a', 0xD83D, 0xDE00}));
}

}  // namespace
}  // namespace quellarion
