/*
 * Pins down how hex text, bytes, integers and bits convert into each other, chiefly for malformed
 * input. The functions treat bad input differently, so each has its own table: some skip a group
 * that does not parse, some fail as a whole, some return empty text. Several bit tests write their
 * bits as digit strings, which bitsOf turns into vectors through getBitsFrom, so a change there
 * would show in them as well.
 */
#include "foundation/HexConversions.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quellarion {
namespace {

using namespace std::string_literals;

// Absent means the conversion failed; present and empty means it worked and gave no bytes.
struct BytesCase {
    std::string text;
    std::optional<Bytes> expected;
};

TEST(HexConversionsTest, Hexa2BytesSkipsGroupsThatDoNotParse) {
    // The text is read in pairs and an odd length fails outright. "zz01" loses its first pair and
    // gives 01. "-0" parses as zero, but "-1" is negative, fits no byte and is skipped, so "-1ab"
    // leaves only AB.
    const std::vector<BytesCase> cases = {
        {"0a1B", Bytes{0x0A, 0x1B}}, {"", Bytes{}},         {"0a1", std::nullopt},
        {"zz01", Bytes{0x01}},       {"+1", Bytes{0x01}},  // a plus sign parses
        {"-0ff", Bytes{0x00, 0xFF}},                       // minus only before zero
        {"-1ab", Bytes{0xAB}},       {"-0f", std::nullopt}, {"+-", Bytes{}},
        {"0 0a", Bytes{0x0A}},  // a blank is not skipped: its group fails
        {"FFff", Bytes{0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hexa2Bytes(c.text), c.expected);
    }
}

TEST(HexConversionsTest, DataFromHexStringFailsOnTheFirstBadGroup) {
    // Two rules differ from hexa2Bytes: a bad pair spoils the whole text, so "zz01" gives no value
    // instead of 01, and an odd last character is dropped, so "0a1" gives 0A instead of no value.
    const std::vector<BytesCase> cases = {
        {"", Bytes{}},
        {"a", Bytes{}},        // fewer than two characters: present and empty
        {"0a1", Bytes{0x0A}},  // odd last character ignored
        {"0a1B", Bytes{0x0A, 0x1B}},
        {"zz01", std::nullopt},
        {"01zz", std::nullopt},
        {"+1-0", Bytes{0x01, 0x00}},
        {"-1", std::nullopt},
        {"d41d8cd98f00b204e9800998ecf8427e", Bytes{0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                                   0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(dataFromHexString(c.text), c.expected);
    }
}

TEST(HexConversionsTest, SubstringIsEmptyOutsideTheText) {
    struct Case {
        long start;
        long end;
        std::string expected;
    };
    // start is included and end is not, so 2..4 of "abcdef" is "cd". A range reaching outside is
    // not clamped: 0..7 gives nothing rather than all six characters. With the lowest long as
    // start, a length computed as end - start before the bounds are checked would overflow.
    const std::vector<Case> cases = {
        {2, 4, "cd"},
        {0, 6, "abcdef"},
        {6, 6, ""},
        {3, 3, ""},
        {4, 2, ""},
        {0, 7, ""},
        {-1, 2, ""},
        {0, -1, ""},
        {7, 8, ""},
        {5, 6, "f"},
        {std::numeric_limits<long>::min(), 2, ""},
        {0, std::numeric_limits<long>::max(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
        EXPECT_EQ(substring("abcdef", c.start, c.end), c.expected);
    }
}

TEST(HexConversionsTest, Hex2DecimalReadsOneSignedNumber) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> expected;
    };
    // The limits are not symmetric: 8000000000000000 is 2^63, one more than the largest signed
    // value, yet it fits with a minus sign. Overflow is judged by value and not by length.
    const std::vector<Case> cases = {
        {"ff", 255},
        {"FF", 255},
        {"", std::nullopt},
        {"0x10", std::nullopt},
        {"-ff", -255},
        {"+10", 16},
        {"-", std::nullopt},
        {"+", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"00000000000000000001", 1},  // leading zeros do not overflow
        {"7fffffffffffffff", std::numeric_limits<std::int64_t>::max()},
        {"8000000000000000", std::nullopt},
        {"-8000000000000000", std::numeric_limits<std::int64_t>::min()},
        {"-8000000000000001", std::nullopt},
        {"10000000000000000", std::nullopt},
        {"ffffffffffffffffff", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hex2Decimal(c.text), c.expected);
        // Despite its name, hexToUInt must give the same signed results, -255 for "-ff" included.
        EXPECT_EQ(hexToUInt(c.text), c.expected);
    }
}

TEST(HexConversionsTest, Hex2AsciiWritesLatin1CodePoints) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Each pair is one code point, written out as UTF-8: "c3a9" gives U+00C3 and U+00A9, four
    // bytes, not the single letter those bytes would encode. One bad pair empties the whole
    // result, so "41zz" does not even give "A".
    const std::vector<Case> cases = {
        {"4142", "AB"},
        {"4100", "A\0"s},
        {"", ""},
        {"414", "A\x04"},              // an odd last character is a group of its own
        {"e9", "\xC3\xA9"},            // U+00E9, written as UTF-8
        {"80ff", "\xC2\x80\xC3\xBF"},  // not decoded as UTF-8 bytes
        {"c3a9", "\xC3\x83\xC2\xA9"},
        {"+1", "\x01"},
        {"41zz", ""},  // not hexadecimal text: nothing
        {"-1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(hex2Ascii(c.text), c.expected);
    }
}

TEST(HexConversionsTest, HexToDecimalReadsGroupsOfNBytes) {
    struct Case {
        std::string text;
        int n;
        std::optional<std::vector<std::uint64_t>> expected;
    };
    using V = std::vector<std::uint64_t>;
    // A group is 2 * n digits: with n = 2, "0078" is 120. A group that does not parse, is negative
    // or exceeds 64 bits is skipped, while a text that ends inside a group has no value at all:
    // "010203" leaves "03" over. The largest int as n would overflow if doubled in an int.
    const std::vector<Case> cases = {
        {"007800FF0100", 2, V{120, 255, 256}},
        {"0078zz12", 2, V{120}},
        {"", 2, V{}},
        {"0078001", 2, std::nullopt},  // odd length
        {"0000ffff", 2, V{0, 65535}},
        {"0102", 1, V{1, 2}},
        {"12345678", 4, V{0x12345678}},
        {"ffffffffffffffff", 8, V{std::numeric_limits<std::uint64_t>::max()}},
        {"+001", 2, V{1}},
        {"-001", 2, V{}},
        {"-000", 2, V{0}},
        // Beyond what the callers ever pass: no value instead of a guess.
        {"0102", 0, std::nullopt},
        {"0102", -1, std::nullopt},
        {"010203", 2, std::nullopt},  // a final group of 2 characters for n = 2
        {"01", 2, std::nullopt},
        {"00000000000000000001", 10, V{1}},
        {"ffffffffffffffffffff0001", 10, std::nullopt},
        {"ffffffffffffffffffff00000000000000000001", 10, V{1}},  // beyond 64 bits: skipped
        {"01", std::numeric_limits<int>::max(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " by " + std::to_string(c.n));
        EXPECT_EQ(hexToDecimal(c.text, c.n), c.expected);
    }
}

TEST(HexConversionsTest, CharacterAtIsEmptyOutsideTheText) {
    EXPECT_EQ(characterAt("abc", 0), "a");
    EXPECT_EQ(characterAt("abc", 2), "c");
    EXPECT_EQ(characterAt("abc", 3), "");
    EXPECT_EQ(characterAt("abc", -1), "");
    EXPECT_EQ(characterAt("", 0), "");
}

TEST(HexConversionsTest, ToByteArrayKeepsTheLow32BitsBigEndian) {
    struct Case {
        std::int64_t value;
        Bytes expected;
    };
    // 258 is 0x0102, giving 00 00 01 02. Adding 2^32 to it changes nothing, since the upper half
    // is discarded.
    const std::vector<Case> cases = {
        {258, {0x00, 0x00, 0x01, 0x02}},
        {0x12345678, {0x12, 0x34, 0x56, 0x78}},
        {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
        {0, {0, 0, 0, 0}},
        {0x1'0000'0102, {0x00, 0x00, 0x01, 0x02}},
        {std::numeric_limits<std::int64_t>::min(), {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(toByteArray(c.value), c.expected);
    }
}

TEST(HexConversionsTest, ToHexStringIsLowerCaseAndInvertsHexa2Bytes) {
    const Bytes bytes{0x00, 0x0A, 0xAB, 0xFF};
    EXPECT_EQ(toHexString(bytes), "000aabff");
    // The round trip holds because each byte gets two digits, 0x0A as "0a"; a single digit would
    // shift the pairs after it.
    EXPECT_EQ(hexa2Bytes(toHexString(bytes)), bytes);
    EXPECT_EQ(toHexString({}), "");
}

TEST(HexConversionsTest, BitsOfAByteStartAtTheLeastSignificant) {
    using B = Bit;
    // Index i holds bit i: 5 is 4 + 1, so positions 0 and 2 are set.
    EXPECT_EQ(bits(0x05), (std::vector<B>{B::one, B::zero, B::one, B::zero, B::zero, B::zero,
                                          B::zero, B::zero}));
    EXPECT_EQ(bits(0x80), (std::vector<B>{B::zero, B::zero, B::zero, B::zero, B::zero, B::zero,
                                          B::zero, B::one}));
    EXPECT_EQ(text(Bit::one), "1");
    EXPECT_EQ(text(Bit::zero), "0");
    EXPECT_EQ(bitFromRawValue(1), Bit::one);
    EXPECT_EQ(bitFromRawValue(0), Bit::zero);
    EXPECT_FALSE(bitFromRawValue(2).has_value());
    EXPECT_EQ(BinaryBit::fromRawValue(1), BinaryBit::Bit::one);
    EXPECT_FALSE(BinaryBit::fromRawValue(255).has_value());
    EXPECT_EQ(BinaryBit::text(BinaryBit::Bit::zero), "0");
}

std::vector<BinaryBit::Bit> bitsOf(const std::string& digits) {
    return BinaryBit::getBitsFrom(digits);
}

TEST(HexConversionsTest, BitsToBytesFillsFromTheMostSignificantEnd) {
    struct Case {
        std::string bits;
        Bytes expected;
    };
    // The first bit is the highest of its byte, the reverse of bits(). A short last byte is filled
    // with zeros on the right: "101" becomes 10100000, or A0, and nine ones become FF 80.
    const std::vector<Case> cases = {
        {"101", {0xA0}},
        {"", {}},
        {"00000001", {0x01}},
        {"111111111", {0xFF, 0x80}},
        {"0000000100000010", {0x01, 0x02}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(BinaryBit::bitsToBytes(bitsOf(c.bits)), c.expected);
    }
}

TEST(HexConversionsTest, GetBitsFromTreatsEveryCharacterButZeroAsOne) {
    using B = BinaryBit::Bit;
    EXPECT_EQ(BinaryBit::getBitsFrom("0a0 "), (std::vector<B>{B::zero, B::one, B::zero, B::one}));
    EXPECT_TRUE(BinaryBit::getBitsFrom("").empty());
}

TEST(HexConversionsTest, GetBitsSequenceGivesSixteenBitsTwosComplement) {
    struct Case {
        std::int64_t n;
        std::string expected;
    };
    // -120 is 65536 - 120 = 65416, or FF88. Negative numbers give 16 bits, while a positive one is
    // padded to 16 and grows beyond that when needed: 65536 takes 17 digits. So -1 and 65535 share
    // one result, and the bits alone do not tell the sign.
    const std::vector<Case> cases = {
        {-120, "1111111110001000"},  // FF88
        {180, "0000000010110100"},   // 00B4
        {0, "0000000000000000"},
        {-1, "1111111111111111"},
        {-32768, "1000000000000000"},
        {65535, "1111111111111111"},
        {-65536, "0000000000000000"},
        {65536, "10000000000000000"},  // not truncated
        {0x2'0001, "100000000000000001"},
        // Below -65536 the low 16 bits of the two's complement, as for every
        // other negative number.
        {-65537, "1111111111111111"},
        {-70000, "1110111010010000"},
        {std::numeric_limits<std::int64_t>::min(), "0000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(BinaryBit::getBitsSequence(c.n), bitsOf(c.expected));
    }
}

}  // namespace
}  // namespace quellarion
