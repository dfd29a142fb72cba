/*
 * Checks that fields are read from hexadecimal text by byte position, and that unreadable or
 * absent bytes give no value instead of shifting or shortening a field.
 */
#include "protocol/answers/AnswerRecord.h"

#include <gtest/gtest.h>

namespace quellarion::detail {
namespace {

TEST(AnswerRecordTest, FieldsKeepTheirPositionsPastAnUnreadableByte) {
    const AnswerRecord record("01zz0203");
    EXPECT_EQ(record.byteCount(), 4u);
    EXPECT_EQ(record.byte(0), 1);
    EXPECT_EQ(record.byte(1), std::nullopt);
    EXPECT_EQ(record.byte(2), 2);  // not shifted onto byte 1
    // Bytes 02 and 03 give 0x0203 with the first byte highest, and 0x0302 below when read as
    // little-endian. A range touching the unreadable byte 1 has no number.
    EXPECT_EQ(record.number(2, 2), 0x0203u);
    EXPECT_EQ(record.number(1, 2), std::nullopt);
    EXPECT_EQ(record.littleEndian(2, 2), 0x0302u);
}

TEST(AnswerRecordTest, FieldsBeyondTheRecordAreMissing) {
    const AnswerRecord record("0102030");  // an odd last character is no byte
    EXPECT_EQ(record.byteCount(), 3u);
    EXPECT_EQ(record.byte(3), std::nullopt);
    EXPECT_EQ(record.field(1, 2), "0203");
    EXPECT_EQ(record.field(2, 2), std::nullopt);
    EXPECT_EQ(record.number(0, 9), std::nullopt);
    EXPECT_EQ(record.number(0, 0), std::nullopt);
}

TEST(AnswerRecordTest, FlipBytesReversesGroupsOfTwo) {
    struct Row {
        const char* in;
        const char* out;
    };
    // "abc" splits into "ab" and "c", so reversing the groups gives "cab"; characters within a
    // group keep their order.
    for (const Row& row : {Row{"0a1b", "1b0a"}, Row{"3412", "1234"}, Row{"abc", "cab"},
                           Row{"a", "a"}, Row{"", ""}}) {
        EXPECT_EQ(flipBytes(row.in), row.out) << row.in;
    }
}

}  // namespace
}  // namespace quellarion::detail
