#include "model/holders/SystemDataParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quellarion {
namespace {

// Field indexes by decoding.
const std::vector<int> kTextFields{11, 12, 13, 14, 16, 100, 107, 108, 109, 110, 113, 114, 115};

bool isTextField(int index) {
    return index == 0 ||
           std::find(kTextFields.begin(), kTextFields.end(), index) != kTextFields.end();
}

// A record of the given number of characters: every byte 01, so every number
// field reads as a non-zero value, every text field as control characters
// that the cleaning drops.
std::string recordOf(std::size_t characters) {
    std::string text;
    while (text.size() < characters) {
        text += "01";
    }
    text.resize(characters);
    return text;
}

// Writes the hexadecimal text of bytes at a byte offset.
void put(std::string& record, std::size_t byteOffset, const std::string& hex) {
    record.replace(2 * byteOffset, hex.size(), hex);
}

TEST(SystemDataParserTest, RecordLengthsDecideWhichFieldsAreRead) {
    struct Row {
        std::size_t characters;
        int lastDecodedField;  // -1: none
    };
    // 0: nothing. 300 characters (150 bytes) cut error record 5 (bytes 141-152),
    // which then reads wholly as zeros: the last field read is 57. 345
    // characters (172 bytes and a half) cut record 7: the last is 71. 600
    // characters (300 bytes) end right after field 110; 690 (345 bytes) and
    // 700 read every field.
    const std::vector<Row> rows{{0, -1}, {300, 57}, {345, 71}, {600, 110}, {690, 125}, {700, 125}};
    SystemDataParser parser;
    for (const auto& row : rows) {
        const auto fields = parser.parseData(recordOf(row.characters));
        ASSERT_EQ(fields.size(), SystemDataParser::kFieldCount) << row.characters;
        for (int i = 1; i < static_cast<int>(fields.size()); ++i) {
            if (isTextField(i)) {
                EXPECT_EQ(fields[i], "") << row.characters << " field " << i;
            } else if (i <= row.lastDecodedField) {
                EXPECT_NE(fields[i], "0") << row.characters << " field " << i;
            } else {
                EXPECT_EQ(fields[i], "0") << row.characters << " field " << i;
            }
        }
        EXPECT_EQ(fields[0], row.characters >= 16 ? std::string(8, '\x01') : "") << row.characters;
    }
}

TEST(SystemDataParserTest, NumbersAreUnsignedBigEndianDecimals) {
    std::string record(690, '0');
    put(record, 14, "ffffffff");   // field 2, 4 bytes
    put(record, 12, "0001");       // field 1, 2 bytes
    put(record, 22, "00");         // field 5, 1 byte
    put(record, 23, "ABcd");       // field 6, mixed case
    put(record, 226, "010203");    // field 103, 3 bytes
    put(record, 300, "65920080");  // field 111, cycle date
    put(record, 343, "0078");      // field 125, last field
    put(record, 8, "zzzzzzzz");    // bytes 8-11 are never read
    const auto fields = SystemDataParser().parseData(record);
    EXPECT_EQ(fields[2], "4294967295");
    EXPECT_EQ(fields[1], "1");
    EXPECT_EQ(fields[5], "0");
    EXPECT_EQ(fields[6], "43981");
    EXPECT_EQ(fields[103], "66051");
    EXPECT_EQ(fields[111], "1704067200");
    EXPECT_EQ(fields[125], "120");
}

TEST(SystemDataParserTest, MalformedNumbersReadAsZeroNeverNegative) {
    std::string record(690, '0');
    put(record, 12, "-001");  // a sign is not a digit
    put(record, 14, "+0000001");
    put(record, 18, "zz01");
    put(record, 20, " 001");
    const auto fields = SystemDataParser().parseData(record);
    EXPECT_EQ(fields[1], "0");
    EXPECT_EQ(fields[2], "0");
    EXPECT_EQ(fields[3], "0");
    EXPECT_EQ(fields[4], "0");
}

TEST(SystemDataParserTest, TextsAreCleanedExceptTheFirstField) {
    std::string record(690, '0');
    put(record, 0, "4142233100000000");       // field 0: A B # 1 and four zero bytes
    put(record, 38, "41422331000000000000");  // field 12 (10 bytes): the same
    put(record, 314, "73706f742c3a");         // field 114: "spot,:"
    const auto fields = SystemDataParser().parseData(record);
    EXPECT_EQ(fields[0], std::string("AB#1\0\0\0\0", 8));
    EXPECT_EQ(fields[12], "AB1");
    EXPECT_EQ(fields[114], "spot");
}

TEST(SystemDataParserTest, ErrorRecordsGiveSevenValuesEach) {
    std::string record(690, '0');
    // Record 9 (bytes 189-200): 01 | 0203 | 04 | 0506 | 0708 | 090a | 0b0c
    put(record, 189,
        "010203040506070809"
        "0a0b0c");
    const auto fields = SystemDataParser().parseData(record);
    const std::vector<std::string> expected{"1", "515", "4", "1286", "1800", "2314", "2828"};
    EXPECT_EQ(std::vector<std::string>(fields.begin() + 86, fields.begin() + 93), expected);
    EXPECT_EQ(SystemDataParser().parseError("01020304"),
              (std::vector<std::string>{"1", "515", "4", "0", "0", "0", "0"}));
}

}  // namespace
}  // namespace quellarion
