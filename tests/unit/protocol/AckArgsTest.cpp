/*
 * Checks how the hexadecimal text of an answer is cut into its fields, with the length field
 * deciding where the data ends and the checksum begins. Text that is too short or has an
 * unreadable length must give no result at all.
 */
#include "protocol/answers/AckArgs.h"

#include "protocol/answers/AnswerDispatcher.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quellarion {
namespace {

struct AckCase {
    const char* name;
    std::string text;
    std::optional<AckArgs> expected;
};

void PrintTo(const AckCase& c, std::ostream* os) {
    *os << c.name;
}

// Two missing results are equal, and a missing one never equals a present one; otherwise every
// field has to match.
bool sameFields(const std::optional<AckArgs>& a, const std::optional<AckArgs>& b) {
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->sop == b->sop && a->path == b->path && a->profile == b->profile &&
           a->command == b->command && a->dataLength == b->dataLength && a->data == b->data &&
           a->checkSum == b->checkSum;
}

class AckArgsCases : public ::testing::TestWithParam<AckCase> {};

TEST_P(AckArgsCases, CutsTheAnswerByItsLengthField) {
    EXPECT_TRUE(sameFields(AnswerDispatcher::createAckArgs(GetParam().text), GetParam().expected));
}

// The length counts bytes, two digits each. In "ab03fff80700010012ab" the length 0001 takes "00"
// as data and leaves "12ab" as the checksum. In the dataCutShort case 0003 asks for six digits,
// but four remain.
INSTANTIATE_TEST_SUITE_P(
    Answers, AckArgsCases,
    ::testing::Values(AckCase{"statusOnly", "ab03fff80700010012ab",
                              AckArgs{"ab", "03", "fff8", "07", 1, "00", "12ab"}},
                      AckCase{"colonsRemovedAndCaseKept", "AB:03:FFFD:05:0003:000007:9f",
                              AckArgs{"AB", "03", "FFFD", "05", 3, "000007", "9f"}},
                      AckCase{"emptyDataAndNoChecksum", "ab03fffe0a0000",
                              AckArgs{"ab", "03", "fffe", "0a", 0, "", ""}},
                      AckCase{"dataCutShort", "ab03fff80700030001", std::nullopt},
                      AckCase{"headerCutShort", "ab03fff80700", std::nullopt},
                      AckCase{"lengthNotHexadecimal", "ab03fff807zz010012", std::nullopt},
                      AckCase{"empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AckArgsTest, ReadsTheFullUnsignedSixteenBitLength) {
    // 0x8102 is 33026, which a signed 16-bit number would turn negative; the data is 66052
    // characters long.
    const std::string data(0x8102 * 2, 'a');
    const auto args = AnswerDispatcher::createAckArgs("ab03fffe0c8102" + data + "ffff");
    ASSERT_TRUE(args);
    EXPECT_EQ(args->dataLength, 0x8102);
    EXPECT_EQ(args->data, data);
    EXPECT_EQ(args->checkSum, "ffff");
}

}  // namespace
}  // namespace quellarion
