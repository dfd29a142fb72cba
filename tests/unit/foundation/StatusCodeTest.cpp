/*
 * Checks the status codes as the host reads them: the code, description and dictionary of each
 * case, and the way back from a code to its case. One shared list holds the expected texts, and
 * several tests loop over it, so a new case needs its row there. Some cases carry a payload that
 * becomes part of the description, while the others have a fixed text and ignore one. The
 * remaining tests cover input that matches no case, codes that come back without their payload,
 * and the merging of dictionaries.
 */
#include "foundation/StatusCode.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace quellarion {
namespace {

using C = StatusCode::Case;

// One expected case. The code is text, because it is compared and looked up as text and not as a
// number.
struct Row {
    // case is a C++ keyword, hence the spelling.
    C kase;
    std::string code;
    // The description of the case built with the payload "<P>".
    std::string description;
};

// The kit's whole catalogue, as the host reads it.
const std::vector<Row>& catalogue() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. The payload's place differs from row to row: -95 has it at the end, -144 before the
    // fixed words. Rows may stand in any order, as each one names its case.
    static const std::vector<Row> rows = {
        {C::generalError, "-101", "StatusCode: -101 - <P>"},
        {C::failToConnectToRobot, "-95", "StatusCode: -95 - Fail to connect to Robot - <P>"},
        {C::failToDisconnectFromRobot, "-89",
         "StatusCode: -89 - Fail to disconnect from Robot via <P>"},
        {C::failToSendCommandToRobot, "-94", "StatusCode: -94 - Fail to send command: - <P>"},
        {C::failToSwitchConnection, "-88", "StatusCode: -88 - Fail to Switch connection - <P>"},
        {C::fetchHistoryDataFail, "-83", "StatusCode: -83 - Fetch History data fail: - <P>"},
        {C::switchMUSucceedFetchRobotFail, "-87",
         "StatusCode: -87 - Switch motor unit succeeded but error occur - <P>"},
        {C::switchMUFailed, "-85", "StatusCode: -85 - Switch motor unit failed - <P>"},
        {C::bleisNotReady, "-86",
         "StatusCode: -86 - BLE Component is not ready, robot state code - <P>"},
        {C::rcCRCError, "-144", "StatusCode: -144 - <P> - RC CRC ERROR"},
        {C::packetSendToSoonError, "-143", "StatusCode: -143 - <P> - Packet Send To Soon Error"},
        {C::invalidCMDError, "-142", "StatusCode: -142 - <P> - Invalid CMD Error"},
        {C::robotACKTimeout, "-141", "StatusCode: -141 - <P> - Robot ACK TIMEOUT"},
        {C::robotAckBadCSM2CRCError, "-137", "StatusCode: -137 - <P> - Robot ACK Bad CSM 2 Error"},
        {C::invalidArgsForCommand, "-90", "StatusCode: -90 - Invalid Args for command - <P>"},
        {C::failToFetchRobotFeatures, "-163",
         "StatusCode: -163 - Fail to fetch robot features - <P>"},
        {C::Success, "1", "StatusCode: 1 - Success"},
        {C::LanguageNotExists, "-1", "StatusCode: -1 - Language Not Exists"},
        {C::SerialNumberNotExists, "-2", "StatusCode: -2 - Serial Number Not Exists"},
        {C::ApplicationDoesNotSupportProduct, "-3",
         "StatusCode: -3 - Application Does Not Support Product"},
        {C::ApplicationDoesNotSupportBrand, "-4",
         "StatusCode: -4 - Application Does Not Support Brand"},
        {C::RobotNotAuthorized, "-5", "StatusCode: -5 - Robot Not Authorized"},
        {C::MotorUnitNotExistsInDatabase, "-6",
         "StatusCode: -6 - Motor Unit Not Exists In Database"},
        {C::EmailAlreadyExists, "-7", "StatusCode: -7 - Email Already Exists"},
        {C::GeneralErrorInRegistration, "-8", "StatusCode: -8 - General Error In Registration"},
        {C::UserNameOfPasswordAreIncorrect, "-9",
         "StatusCode: -9 - User Name Or Password Are Incorrect"},
        {C::ForgorPasswordNotSent, "-10", "StatusCode: -10 - Forgot Password Not Sent"},
        {C::SaveSettingError, "-11", "StatusCode: -11 - Save Setting Error"},
        {C::RobotNotSupportedByApp, "-12", "StatusCode: -12 - Robot Not Supported By App"},
        {C::FreeMu, "-13", "StatusCode: -13 - Free Mu"},
        {C::newBLEPWS, "-15", "StatusCode: -15 - New BLE power supply"},
        {C::newIOTPWS, "-16", "StatusCode: -16 - new IOT power supply"},
        {C::NoInternetConnection, "-100", "StatusCode: -100 - No Internet Connection"},
        {C::serverNotResponding, "-102",
         "StatusCode: -102 - Server not responding - response time out"},
        {C::featuresNotFound, "-17", "StatusCode: -17 - features not found"},
        {C::permissionDenied, "-18", "StatusCode: -18 - get features - permissions denied"},
        {C::userNotFound, "-19", "StatusCode: -19 - user not found"},
        {C::unknownStatus, "-99", "StatusCode: -99 - Unknown status"},
        {C::robotNotFoundByBLE, "-98", "StatusCode: -98 - Robot not found / in range"},
        {C::qrCodeNotValid, "-97", "StatusCode: -97 - Invalid qr code"},
        {C::noCompatibleRobotsFound, "-96", "StatusCode: -96 - No Compatible Robots Found"},
        {C::noNewCompatibleRobotsFound, "-79", "StatusCode: -79 - No New Compatible Robots Found"},
        {C::userNotLoggedInToQuellarionCloud, "-93",
         "StatusCode: -93 - User is not logged in to Quellarion cloud"},
        {C::robotNotConnected, "-92", "StatusCode: -92 - Robot is not connected"},
        {C::internalDataNotReady, "-91",
         "StatusCode: -91 - Internal data from the robot and PWS not ready"},
        {C::historyDataNotReady, "-84", "StatusCode: -84 - History data from the DB is not ready"},
        {C::BLEIsDisableOrOff, "-82", "StatusCode: -82 - BLE is disable or off"},
        {C::robotNotRelatedToUser, "-20", "StatusCode: -20 - Robot not related to user"},
        {C::timezoneError, "-150", "StatusCode: -150 - PWS_Wifi Response - time zone error"},
        {C::noWifiSignal, "-149", "StatusCode: -149 - PWS_Wifi Response - no wifi signal"},
        {C::cantConnectToWifi, "-148",
         "StatusCode: -148 - PWS_Wifi Response - cannot connect to wifi"},
        {C::wrongPassword, "-151", "StatusCode: -151 - PWS_Wifi Response - Wrong password"},
        {C::cantConnectToAWS, "-147",
         "StatusCode: -147 - PWS_Wifi Response - cannot connect to aws"},
        {C::PWSiPAddressError, "-146",
         "StatusCode: -146 - PWS_Wifi Response - pws IP address error"},
        {C::resetFilterIndicatorError, "-145",
         "StatusCode: -145 - Robot Command Response - Reset Filter Indicator Failed"},
        {C::robotACKError, "-140", "StatusCode: -140 - Write to PWS Response - Robot ACK Error"},
        {C::robotNACKError, "-139", "StatusCode: -139 - Write to PWS Response - Robot NACK Error"},
        {C::robotNoneNack2Error, "-138",
         "StatusCode: -138 - Write to PWS Response - Robot None Nack 2 Error"},
        {C::waitError, "-136", "StatusCode: -136 - Write to PWS Response - Wait Error"},
        {C::failedWriteFlashError, "-135",
         "StatusCode: -135 - Write to PWS Response - Failed Wait Flash Error"},
        {C::invalidDataError, "-134",
         "StatusCode: -134 - Write to PWS Response - Invalid Data Error"},
        {C::wrongParameterRequest, "-133",
         "StatusCode: -133 - Read from PWS Response - Wrong Parameter Request"},
        {C::flashMemoryError, "-132",
         "StatusCode: -132 - Read from PWS Response - Flash Memory Error"},
        {C::uartRobotSentError, "-131",
         "StatusCode: -131 - Read Internal params Response - UART Robot SEND ERROR"},
        {C::noConnectionToAWS, "-160", "StatusCode: -160 - No Connection to AWS"},
        {C::featureNotEnableForSerialNumber, "-161",
         "StatusCode: -161 - This feature is not enable/available for this robot serial number"},
        {C::commandRequierPwsOffState, "-164",
         "StatusCode: -164 - This Command require the PWS to be in off state"},
        {C::cantExecuteCommandWithCurrentModeOperate, "-165",
         "StatusCode: -165 - Can't execute command while current mode is running"},
        {C::cantSetRepeatModeAsLongAtLeatOneDayIsSet, "-166",
         "StatusCode: -166 - Can't Set Repeat mode unless at least one day is set"},
        {C::commandRequierPwsOnState, "-167",
         "StatusCode: -167 - This Command require the PWS to be in on state"},
        {C::commandRequierRobotInScanningState, "-168",
         "StatusCode: -168 - This Command require the PWS to be in on state and the Robot in "
         "Scanning state"},
    };
    return rows;
}

// Depends on the payload cases coming first in the enum, numbered from 0 to kPayloadCaseCount - 1.
// A payload case placed after a plain one would be sorted into the wrong group here.
bool isPayloadCase(C c) {
    return static_cast<int>(c) < StatusCode::kPayloadCaseCount;
}

// Guards the list that the other loops rely on, since a case without a row would go untested
// there. Sets drop duplicates, so comparing their sizes with the number of rows exposes a repeated
// case or code.
TEST(StatusCodeTest, CatalogueCoversEveryCaseOnceWithDistinctCodes) {
    std::set<int> cases;
    std::set<std::string> codes;
    for (const Row& row : catalogue()) {
        cases.insert(static_cast<int>(row.kase));
        codes.insert(row.code);
    }
    // As many different cases as the enum counts means that none is missing.
    EXPECT_EQ(cases.size(), static_cast<std::size_t>(StatusCode::kCaseCount));
    // Two cases sharing a code would make this set smaller than the list, and getStatus could not
    // tell them apart.
    EXPECT_EQ(codes.size(), catalogue().size());
    // Together with the first check this rules out a second row for the same case.
    EXPECT_EQ(catalogue().size(), static_cast<std::size_t>(StatusCode::kCaseCount));
}

TEST(StatusCodeTest, EveryCaseRendersItsCodeDescriptionAndDictionary) {
    for (const Row& row : catalogue()) {
        SCOPED_TRACE(row.code);
        // Every case gets the same payload, plain ones included, so one loop covers both groups: a
        // plain case must come out with its fixed text and without "<P>".
        const StatusCode status(row.kase, "<P>");
        EXPECT_EQ(status.code(), row.code);
        EXPECT_EQ(status.description(), row.description);
        // The dictionary has a single entry, with the code as its key and the full description as
        // its value.
        EXPECT_EQ(status.dictionary(), (StatusDictionary{{row.code, row.description}}));
        EXPECT_EQ(status.hasPayload(), isPayloadCase(row.kase));
    }
}

// Goes from case to code and back. This works just because no two cases share a code, which the
// first test establishes.
TEST(StatusCodeTest, EveryCodeMapsBackToItsCase) {
    for (const Row& row : catalogue()) {
        SCOPED_TRACE(row.code);
        // Nothing but the code is handed on, so the payload "<P>" is lost at this step and cannot
        // be expected in the result.
        const StatusCode back = StatusCode::getStatus(StatusCode(row.kase, "<P>").code());
        EXPECT_EQ(back.kind(), row.kase);
        EXPECT_EQ(back.code(), row.code);
        // Only -101 comes back with a text; the others carry none.
        EXPECT_EQ(back.payload(), row.kase == C::generalError ? "general error" : "");
    }
}

// Codes are matched as exact text. Parsed as numbers, "01", " 1" and "+1" would all be 1 and so
// pass for Success; here they must give unknownStatus. "-14" is a number that no row uses, and
// "Success" is the name of a case, not a code.
TEST(StatusCodeTest, CodesOfNoCaseAreUnknown) {
    const std::vector<std::string> inputs = {"-14", "",   "abc", "01",   " 1",    "1 ",
                                             "+1",  "-0", "0",   "-099", "-101 ", "Success"};
    for (const auto& input : inputs) {
        // The brackets make empty input and leading or trailing blanks visible in a failure
        // message.
        SCOPED_TRACE("[" + input + "]");
        const StatusCode status = StatusCode::getStatus(input);
        EXPECT_TRUE(status.is(C::unknownStatus));
        // The result reports -99, the code of unknownStatus, and not the text that was passed in.
        EXPECT_EQ(status.code(), "-99");
    }
}

// Shows how a payload case reads when it was made from a bare code. The fixed parts stay as they
// are around the empty payload, so the -95 text ends in a blank and the -144 text has two blanks
// between its dashes. The exception is -101, which brings its own words.
TEST(StatusCodeTest, ServerCodesOfPayloadCasesDescribeWithoutText) {
    struct Case {
        std::string code;
        std::string description;
    };
    const std::vector<Case> cases = {
        {"-101", "StatusCode: -101 - general error"},
        {"-95", "StatusCode: -95 - Fail to connect to Robot - "},
        {"-144", "StatusCode: -144 -  - RC CRC ERROR"},
        {"-141", "StatusCode: -141 -  - Robot ACK TIMEOUT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(StatusCode::getStatus(c.code).description(), c.description);
    }
}

// The constructor accepts a payload for any case, so callers need not know the groups. For a plain
// case the given text leaves no trace: hasPayload is false, payload is empty and the description
// is the fixed one.
TEST(StatusCodeTest, PlainCasesIgnoreAGivenPayload) {
    const StatusCode status(C::robotNotConnected, "ignored");
    EXPECT_FALSE(status.hasPayload());
    EXPECT_EQ(status.payload(), "");
    EXPECT_EQ(status.description(), "StatusCode: -92 - Robot is not connected");
}

// The named functions must pick the right case and pass the text on. The two descriptions differ
// in where it lands: "FFF8" stands before the fixed words, "startCleaning" after them.
TEST(StatusCodeTest, FactoriesCarryTheirPayload) {
    EXPECT_EQ(StatusCode::robotACKTimeout("FFF8").description(),
              "StatusCode: -141 - FFF8 - Robot ACK TIMEOUT");
    EXPECT_EQ(StatusCode::failToSendCommandToRobot("startCleaning").description(),
              "StatusCode: -94 - Fail to send command: - startCleaning");
    // Compares the case itself, so this check does not depend on the wording.
    EXPECT_TRUE(StatusCode::failToFetchRobotFeatures("x").is(C::failToFetchRobotFeatures));
}

TEST(StatusCodeTest, DescriptionsAreAscii) {
    // The apostrophes of -165 and -166 are plain ASCII, like every other text.
    for (const Row& row : catalogue()) {
        // Built without a payload, so just the fixed texts are examined; a caller's payload may
        // hold other characters.
        for (char ch : StatusCode(row.kase).description()) {
            // char may be signed, and a byte of 0x80 or more would then be negative and slip
            // through the comparison. The cast to unsigned char prevents that.
            EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << row.code;
        }
    }
}

// A merge adds the entries of the second dictionary to the first. For a code that both have, the
// later description replaces the earlier one.
TEST(StatusCodeTest, MergedDictionariesKeepOneEntryPerCode) {
    StatusDictionary result = StatusCode(C::robotNotConnected).dictionary();
    // The codes differ, so both entries stay.
    merge(result, StatusCode(C::Success).dictionary());
    EXPECT_EQ(result, (StatusDictionary{{"-92", "StatusCode: -92 - Robot is not connected"},
                                        {"1", "StatusCode: 1 - Success"}}));

    // This and the next line share the code -95, so they add one entry between them: two from
    // before plus one makes three, not four.
    merge(result, StatusCode::failToConnectToRobot("first").dictionary());
    merge(result, StatusCode::failToConnectToRobot("second").dictionary());
    EXPECT_EQ(result.size(), 3u);
    // The text of the later merge is the one that stays.
    EXPECT_EQ(result.at("-95"), "StatusCode: -95 - Fail to connect to Robot - second");
}

}  // namespace
}  // namespace quellarion
