/*
 * Holds the catalogue that ties each status case to its code, its fixed text and the place of its
 * payload, and builds status texts from it. A StatusCode keeps just its case and payload; code,
 * description and dictionary look the rest up through rowOf, which uses the case's number as the
 * row index. Compile-time checks keep that index valid and the codes distinct. In the other
 * direction, getStatus scans the same rows to turn a code received as text back into a status. A
 * new case therefore needs its row at the matching position, and a factory if it carries a
 * payload.
 */
#include "foundation/StatusCode.h"

#include <array>
#include <cstddef>
#include <string_view>

namespace quellarion {

namespace {

// Where a case's payload goes in its description text.
enum class Payload {
    none,    // plain case: the fixed text alone
    after,   // the fixed text, then the payload
    before,  // the payload, then the fixed text
    whole,   // the payload is the whole text
};

// The views point at string literals, which live as long as the program. kase repeats the row's
// own position so that rowsFollowCaseOrder can verify it.
struct Row {
    StatusCode::Case kase;
    std::string_view code;
    std::string_view text;
    Payload payload;
};

using C = StatusCode::Case;

// The one catalogue of the kit's statuses, in the order of StatusCode::Case.
constexpr std::array<Row, StatusCode::kCaseCount> kRows = {{
    {C::generalError, "-101", "", Payload::whole},
    {C::failToConnectToRobot, "-95", "Fail to connect to Robot - ", Payload::after},
    {C::failToDisconnectFromRobot, "-89", "Fail to disconnect from Robot via ", Payload::after},
    {C::failToSendCommandToRobot, "-94", "Fail to send command: - ", Payload::after},
    {C::failToSwitchConnection, "-88", "Fail to Switch connection - ", Payload::after},
    {C::fetchHistoryDataFail, "-83", "Fetch History data fail: - ", Payload::after},
    {C::switchMUSucceedFetchRobotFail, "-87", "Switch motor unit succeeded but error occur - ",
     Payload::after},
    {C::switchMUFailed, "-85", "Switch motor unit failed - ", Payload::after},
    {C::bleisNotReady, "-86", "BLE Component is not ready, robot state code - ", Payload::after},
    {C::rcCRCError, "-144", " - RC CRC ERROR", Payload::before},
    {C::packetSendToSoonError, "-143", " - Packet Send To Soon Error", Payload::before},
    {C::invalidCMDError, "-142", " - Invalid CMD Error", Payload::before},
    {C::robotACKTimeout, "-141", " - Robot ACK TIMEOUT", Payload::before},
    {C::robotAckBadCSM2CRCError, "-137", " - Robot ACK Bad CSM 2 Error", Payload::before},
    {C::invalidArgsForCommand, "-90", "Invalid Args for command - ", Payload::after},
    {C::failToFetchRobotFeatures, "-163", "Fail to fetch robot features - ", Payload::after},
    {C::Success, "1", "Success", Payload::none},
    {C::LanguageNotExists, "-1", "Language Not Exists", Payload::none},
    {C::SerialNumberNotExists, "-2", "Serial Number Not Exists", Payload::none},
    {C::ApplicationDoesNotSupportProduct, "-3", "Application Does Not Support Product",
     Payload::none},
    {C::ApplicationDoesNotSupportBrand, "-4", "Application Does Not Support Brand", Payload::none},
    {C::RobotNotAuthorized, "-5", "Robot Not Authorized", Payload::none},
    {C::MotorUnitNotExistsInDatabase, "-6", "Motor Unit Not Exists In Database", Payload::none},
    {C::EmailAlreadyExists, "-7", "Email Already Exists", Payload::none},
    {C::GeneralErrorInRegistration, "-8", "General Error In Registration", Payload::none},
    {C::UserNameOfPasswordAreIncorrect, "-9", "User Name Or Password Are Incorrect", Payload::none},
    {C::ForgorPasswordNotSent, "-10", "Forgot Password Not Sent", Payload::none},
    {C::SaveSettingError, "-11", "Save Setting Error", Payload::none},
    {C::RobotNotSupportedByApp, "-12", "Robot Not Supported By App", Payload::none},
    {C::FreeMu, "-13", "Free Mu", Payload::none},
    {C::newBLEPWS, "-15", "New BLE power supply", Payload::none},
    {C::newIOTPWS, "-16", "new IOT power supply", Payload::none},
    {C::NoInternetConnection, "-100", "No Internet Connection", Payload::none},
    {C::serverNotResponding, "-102", "Server not responding - response time out", Payload::none},
    {C::featuresNotFound, "-17", "features not found", Payload::none},
    {C::permissionDenied, "-18", "get features - permissions denied", Payload::none},
    {C::userNotFound, "-19", "user not found", Payload::none},
    {C::unknownStatus, "-99", "Unknown status", Payload::none},
    {C::robotNotFoundByBLE, "-98", "Robot not found / in range", Payload::none},
    {C::qrCodeNotValid, "-97", "Invalid qr code", Payload::none},
    {C::noCompatibleRobotsFound, "-96", "No Compatible Robots Found", Payload::none},
    {C::noNewCompatibleRobotsFound, "-79", "No New Compatible Robots Found", Payload::none},
    {C::userNotLoggedInToQuellarionCloud, "-93", "User is not logged in to Quellarion cloud",
     Payload::none},
    {C::robotNotConnected, "-92", "Robot is not connected", Payload::none},
    {C::internalDataNotReady, "-91", "Internal data from the robot and PWS not ready",
     Payload::none},
    {C::historyDataNotReady, "-84", "History data from the DB is not ready", Payload::none},
    {C::BLEIsDisableOrOff, "-82", "BLE is disable or off", Payload::none},
    {C::robotNotRelatedToUser, "-20", "Robot not related to user", Payload::none},
    {C::timezoneError, "-150", "PWS_Wifi Response - time zone error", Payload::none},
    {C::noWifiSignal, "-149", "PWS_Wifi Response - no wifi signal", Payload::none},
    {C::cantConnectToWifi, "-148", "PWS_Wifi Response - cannot connect to wifi", Payload::none},
    {C::wrongPassword, "-151", "PWS_Wifi Response - Wrong password", Payload::none},
    {C::cantConnectToAWS, "-147", "PWS_Wifi Response - cannot connect to aws", Payload::none},
    {C::PWSiPAddressError, "-146", "PWS_Wifi Response - pws IP address error", Payload::none},
    {C::resetFilterIndicatorError, "-145", "Robot Command Response - Reset Filter Indicator Failed",
     Payload::none},
    {C::robotACKError, "-140", "Write to PWS Response - Robot ACK Error", Payload::none},
    {C::robotNACKError, "-139", "Write to PWS Response - Robot NACK Error", Payload::none},
    {C::robotNoneNack2Error, "-138", "Write to PWS Response - Robot None Nack 2 Error",
     Payload::none},
    {C::waitError, "-136", "Write to PWS Response - Wait Error", Payload::none},
    {C::failedWriteFlashError, "-135", "Write to PWS Response - Failed Wait Flash Error",
     Payload::none},
    {C::invalidDataError, "-134", "Write to PWS Response - Invalid Data Error", Payload::none},
    {C::wrongParameterRequest, "-133", "Read from PWS Response - Wrong Parameter Request",
     Payload::none},
    {C::flashMemoryError, "-132", "Read from PWS Response - Flash Memory Error", Payload::none},
    {C::uartRobotSentError, "-131", "Read Internal params Response - UART Robot SEND ERROR",
     Payload::none},
    {C::noConnectionToAWS, "-160", "No Connection to AWS", Payload::none},
    {C::featureNotEnableForSerialNumber, "-161",
     "This feature is not enable/available for this robot serial number", Payload::none},
    {C::commandRequierPwsOffState, "-164", "This Command require the PWS to be in off state",
     Payload::none},
    {C::cantExecuteCommandWithCurrentModeOperate, "-165",
     "Can't execute command while current mode is running", Payload::none},
    {C::cantSetRepeatModeAsLongAtLeatOneDayIsSet, "-166",
     "Can't Set Repeat mode unless at least one day is set", Payload::none},
    {C::commandRequierPwsOnState, "-167", "This Command require the PWS to be in on state",
     Payload::none},
    {C::commandRequierRobotInScanningState, "-168",
     "This Command require the PWS to be in on state and the Robot in Scanning state",
     Payload::none},
}};

// Guards the lookup in rowOf. If a row were left out, the ones after it would shift and fail the
// index test; a row missing at the end is zero-filled, so its kase is 0 and fails as well.
constexpr bool rowsFollowCaseOrder() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        if (static_cast<std::size_t>(kRows[i].kase) != i) {
            return false;
        }
        // The payload cases must form one block at the front. Both sides are booleans, so the test
        // fails when they disagree: failToFetchRobotFeatures at index 15 has a payload and is the
        // last to do so, Success at 16 has none.
        if ((i < StatusCode::kPayloadCaseCount) != (kRows[i].payload != Payload::none)) {
            return false;
        }
    }
    return true;
}
static_assert(rowsFollowCaseOrder(), "the catalogue must list every case once, in order");

// Compares each pair of rows once, at compile time, so it costs nothing at run time. With a
// duplicate code, getStatus would return the earlier row and the later case could never be reached
// from its code.
constexpr bool codesAreUnique() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        for (std::size_t j = i + 1; j < kRows.size(); ++j) {
            if (kRows[i].code == kRows[j].code) {
                return false;
            }
        }
    }
    return true;
}
static_assert(codesAreUnique(), "every code belongs to one case");

// Plain indexing without a search. It relies on the order checked above and on c being one of the
// enum's cases.
const Row& rowOf(StatusCode::Case c) {
    return kRows[static_cast<std::size_t>(c)];
}

}  // namespace

// A payload given for a plain case is dropped, so m_payload stays empty wherever the description
// would not show it.
StatusCode::StatusCode(Case c, std::string payload) : m_case(c) {
    if (rowOf(c).payload != Payload::none) {
        m_payload = std::move(payload);
    }
}

// The payload is the entire text here, as this row has no fixed part: generalError("disk full")
// describes itself as "StatusCode: -101 - disk full".
StatusCode StatusCode::generalError(std::string error) {
    return StatusCode(Case::generalError, std::move(error));
}
// The payload follows the fixed text, which already ends in a separator: "timeout" gives
// "StatusCode: -95 - Fail to connect to Robot - timeout".
StatusCode StatusCode::failToConnectToRobot(std::string error) {
    return StatusCode(Case::failToConnectToRobot, std::move(error));
}
// The argument completes the phrase "Fail to disconnect from Robot via ", so it should read as a
// means of connection, not as an error message.
StatusCode StatusCode::failToDisconnectFromRobot(std::string connectivityType) {
    return StatusCode(Case::failToDisconnectFromRobot, std::move(connectivityType));
}
StatusCode StatusCode::failToSendCommandToRobot(std::string commandName) {
    return StatusCode(Case::failToSendCommandToRobot, std::move(commandName));
}
StatusCode StatusCode::failToSwitchConnection(std::string error) {
    return StatusCode(Case::failToSwitchConnection, std::move(error));
}
StatusCode StatusCode::fetchHistoryDataFail(std::string error) {
    return StatusCode(Case::fetchHistoryDataFail, std::move(error));
}
// Reports a partial success: the text says that the switch itself succeeded and that the error
// came after it. A switch that did not succeed is switchMUFailed, with a code of its own.
StatusCode StatusCode::switchMUSucceedFetchRobotFail(std::string error) {
    return StatusCode(Case::switchMUSucceedFetchRobotFail, std::move(error));
}
StatusCode StatusCode::switchMUFailed(std::string description) {
    return StatusCode(Case::switchMUFailed, std::move(description));
}
// The fixed text ends in "robot state code - ", so the argument is read as that code despite its
// name.
StatusCode StatusCode::bleisNotReady(std::string error) {
    return StatusCode(Case::bleisNotReady, std::move(error));
}
// From here to robotAckBadCSM2CRCError the payload comes first and the fixed text starts with the
// separator: "Status" gives "StatusCode: -144 - Status - RC CRC ERROR".
StatusCode StatusCode::rcCRCError(std::string responseType) {
    return StatusCode(Case::rcCRCError, std::move(responseType));
}
StatusCode StatusCode::packetSendToSoonError(std::string responseType) {
    return StatusCode(Case::packetSendToSoonError, std::move(responseType));
}
StatusCode StatusCode::invalidCMDError(std::string responseType) {
    return StatusCode(Case::invalidCMDError, std::move(responseType));
}
StatusCode StatusCode::robotACKTimeout(std::string responseType) {
    return StatusCode(Case::robotACKTimeout, std::move(responseType));
}
StatusCode StatusCode::robotAckBadCSM2CRCError(std::string responseType) {
    return StatusCode(Case::robotAckBadCSM2CRCError, std::move(responseType));
}
// This factory and the next put the payload after the fixed text again.
StatusCode StatusCode::invalidArgsForCommand(std::string description) {
    return StatusCode(Case::invalidArgsForCommand, std::move(description));
}
StatusCode StatusCode::failToFetchRobotFeatures(std::string description) {
    return StatusCode(Case::failToFetchRobotFeatures, std::move(description));
}

// Depends on the case alone, not on the stored text: failToConnectToRobot("") still answers true.
bool StatusCode::hasPayload() const {
    return rowOf(m_case).payload != Payload::none;
}

// The code stays text, sign included, in the same form that getStatus accepts.
std::string StatusCode::code() const {
    return std::string(rowOf(m_case).code);
}

// The prefix and the code come first for all cases, so a plain one reads "StatusCode: 1 -
// Success".
std::string StatusCode::description() const {
    const Row& row = rowOf(m_case);
    std::string out = "StatusCode: ";
    out += row.code;
    out += " - ";
    switch (row.payload) {
        case Payload::none:
            out += row.text;
            break;
        // No separator is added here because the row's text brings its own. With an empty payload
        // the description therefore ends in that separator.
        case Payload::after:
            out += row.text;
            out += m_payload;
            break;
        case Payload::before:
            out += m_payload;
            out += row.text;
            break;
        case Payload::whole:
            out += m_payload;
            break;
    }
    return out;
}

// A single entry whose key is the code. The code also appears inside the value: "-100" maps to
// "StatusCode: -100 - No Internet Connection".
StatusDictionary StatusCode::dictionary() const {
    return StatusDictionary{{code(), description()}};
}

// Only the code is given, so a payload cannot be recovered: "-95" yields failToConnectToRobot with
// an empty payload. The comparison is on exact text, so "-095" or " -95" matches no row.
StatusCode StatusCode::getStatus(const std::string& status) {
    for (const Row& row : kRows) {
        if (row.code == status) {
            // This row has no fixed text, so without a filler payload the description would stop
            // after "StatusCode: -101 - ".
            if (row.kase == Case::generalError) {
                return generalError("general error");
            }
            return StatusCode(row.kase);
        }
    }
    // An unrecognised or empty code ends up here and carries "-99", so the caller cannot tell it
    // from a status that really was "-99".
    return StatusCode(Case::unknownStatus);
}

}  // namespace quellarion
