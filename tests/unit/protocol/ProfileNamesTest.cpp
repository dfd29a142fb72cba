/*
 * Checks the small lookup and checksum helpers of the protocol layer, with no state shared between
 * the tests. The lookups turn raw text or numbers into values and are fed both accepted inputs and
 * near misses. The profile, power supply, security and data bank lookups answer a miss with
 * nothing, while the weekday lookup answers it with 16.
 */
#include "protocol/factories/ProfileNames.h"

#include <gtest/gtest.h>

#include <string>

#include "protocol/answers/PSState.h"
#include "protocol/commands/DataBankType.h"
#include "protocol/commands/SecurityType.h"
#include "protocol/commands/WeekDays.h"
#include "protocol/frames/CheckSum.h"

namespace quellarion {
namespace {

TEST(ProfileNamesTest, BuildsOnlyFromTheElevenUpperCaseKeys) {
    for (auto name : ProfileAPI::kAllCases) {
        EXPECT_EQ(ProfileAPI::fromRawValue(ProfileAPI::rawValue(name)), name);
    }
    EXPECT_EQ(ProfileAPI::fromRawValue("FFF9"), ProfileNames::WriteParametersToPws);
    EXPECT_EQ(ProfileAPI::fromRawValue("FFEA"), ProfileNames::ReadParametersFromRobot);
    // The match is exact: a lower-case key, an unlisted one, an empty text, a digit too few or too
    // many and a leading blank each give nothing.
    for (const char* text : {"fff7", "FFF0", "", "FFF", "FFF77", " FFF7"}) {
        EXPECT_FALSE(ProfileAPI::fromRawValue(text)) << text;
    }
}

TEST(CheckSumTest, SumsModulo256IntoExactlyOneByte) {
    struct Case {
        std::vector<std::uint8_t> packet;
        std::uint8_t sum;
    };
    // The sum keeps its low byte. In the longest row AB+03+FF+FB+01 is 681, and 681 - 2*256 = 169,
    // or A9. An empty packet still gives one byte, 00.
    const std::vector<Case> cases{
        {{}, 0x00},           {{0x0F, 0x01}, 0x10},
        {{0xFF, 0x02}, 0x01}, {{0xAB, 0x03, 0xFF, 0xFB, 0x01}, 0xA9},
        {{0x05}, 0x05},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckSum::cs(c.packet), std::vector<std::uint8_t>{c.sum});
    }
}

TEST(ProtocolEnumsTest, RawValuesOutsideTheirSetsGiveNothing) {
    // The accepted numbers have a gap: 2 gives nothing although 3 is hold, so comparing with a
    // highest value would not be enough.
    EXPECT_FALSE(psStateFromRawValue(2));
    EXPECT_EQ(psStateFromRawValue(3), PSState::hold);
    EXPECT_EQ(psStateFromRawValue(5), PSState::bist);
    EXPECT_FALSE(psStateFromRawValue(6));
    EXPECT_FALSE(psStateFromRawValue(255));

    EXPECT_EQ(securityTypeFromRawValue(0), SecurityType::invalidSecurityType);
    EXPECT_EQ(securityTypeFromRawValue(4), SecurityType::wpa_wpa2_enterprise);
    EXPECT_FALSE(securityTypeFromRawValue(5));

    EXPECT_EQ(dataBankTypeFromRawValue(1), DataBankType::BankA);
    EXPECT_EQ(dataBankTypeFromRawValue(2), DataBankType::BankB);
    EXPECT_FALSE(dataBankTypeFromRawValue(0));
    EXPECT_FALSE(dataBankTypeFromRawValue(3));
}

TEST(WeekDaysTest, ExactEnglishNamesOnly) {
    struct Case {
        const char* name;
        std::uint8_t day;
    };
    const std::vector<Case> cases{{"Sunday", 1},  {"Monday", 2}, {"Wednesday", 4}, {"Saturday", 7},
                                  {"sunday", 16}, {"", 16},      {"Sun", 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(WeekDays::getDay(c.name), c.day) << c.name;
    }
}

}  // namespace
}  // namespace quellarion
