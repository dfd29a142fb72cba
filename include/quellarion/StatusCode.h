#pragma once

#include <string>

#include "quellarion/QuellarionExport.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

/// Every result the kit reports: a closed catalogue of outcomes, each with a
/// numeric code carried as text and a fixed English description. Sixteen cases
/// carry one text payload.
///
/// A host compares a result against the catalogue by code, the key of the
/// status dictionary it received:
///
///     if (status.count(quellarion::StatusCode(quellarion::StatusCode::Case::Success).code())) ...
///     auto what = quellarion::StatusCode::getStatus(status.begin()->first);
///     if (what.is(quellarion::StatusCode::Case::NoInternetConnection)) ...
class QUELLARION_EXPORT StatusCode {
  public:
    /// Every outcome, by the name the kit uses for it. code() gives its numeric
    /// code text and description() its English text.
    enum class Case {
        /// payload cases, in declaration order
        generalError,
        failToConnectToRobot,
        failToDisconnectFromRobot,
        failToSendCommandToRobot,
        failToSwitchConnection,
        fetchHistoryDataFail,
        switchMUSucceedFetchRobotFail,
        switchMUFailed,
        bleisNotReady,
        rcCRCError,
        packetSendToSoonError,
        invalidCMDError,
        robotACKTimeout,
        robotAckBadCSM2CRCError,
        invalidArgsForCommand,
        failToFetchRobotFeatures,
        /// plain cases, in declaration order
        Success,
        LanguageNotExists,
        SerialNumberNotExists,
        ApplicationDoesNotSupportProduct,
        ApplicationDoesNotSupportBrand,
        RobotNotAuthorized,
        MotorUnitNotExistsInDatabase,
        EmailAlreadyExists,
        GeneralErrorInRegistration,
        UserNameOfPasswordAreIncorrect,
        ForgorPasswordNotSent,
        SaveSettingError,
        RobotNotSupportedByApp,
        FreeMu,
        newBLEPWS,
        newIOTPWS,
        NoInternetConnection,
        serverNotResponding,
        featuresNotFound,
        permissionDenied,
        userNotFound,
        unknownStatus,
        robotNotFoundByBLE,
        qrCodeNotValid,
        noCompatibleRobotsFound,
        noNewCompatibleRobotsFound,
        userNotLoggedInToQuellarionCloud,
        robotNotConnected,
        internalDataNotReady,
        historyDataNotReady,
        BLEIsDisableOrOff,
        robotNotRelatedToUser,
        timezoneError,
        noWifiSignal,
        cantConnectToWifi,
        wrongPassword,
        cantConnectToAWS,
        PWSiPAddressError,
        resetFilterIndicatorError,
        robotACKError,
        robotNACKError,
        robotNoneNack2Error,
        waitError,
        failedWriteFlashError,
        invalidDataError,
        wrongParameterRequest,
        flashMemoryError,
        uartRobotSentError,
        noConnectionToAWS,
        featureNotEnableForSerialNumber,
        commandRequierPwsOffState,
        cantExecuteCommandWithCurrentModeOperate,
        cantSetRepeatModeAsLongAtLeatOneDayIsSet,
        commandRequierPwsOnState,
        commandRequierRobotInScanningState,
    };
    /// The number of cases.
    static constexpr int kCaseCount = 71;
    /// The number of cases that carry a payload (the first ones declared).
    static constexpr int kPayloadCaseCount = 16;

    /// A case; payload cases get their payload (ignored for plain cases).
    StatusCode(Case c, std::string payload = {});

    ///@{
    /// Factories named as the cases (payload cases take their payload).
    static StatusCode generalError(std::string error);
    static StatusCode failToConnectToRobot(std::string error);
    static StatusCode failToDisconnectFromRobot(std::string connectivityType);
    static StatusCode failToSendCommandToRobot(std::string commandName);
    static StatusCode failToSwitchConnection(std::string error);
    static StatusCode fetchHistoryDataFail(std::string error);
    static StatusCode switchMUSucceedFetchRobotFail(std::string error);
    static StatusCode switchMUFailed(std::string description);
    static StatusCode bleisNotReady(std::string error);
    static StatusCode rcCRCError(std::string responseType);
    static StatusCode packetSendToSoonError(std::string responseType);
    static StatusCode invalidCMDError(std::string responseType);
    static StatusCode robotACKTimeout(std::string responseType);
    static StatusCode robotAckBadCSM2CRCError(std::string responseType);
    static StatusCode invalidArgsForCommand(std::string description);
    static StatusCode failToFetchRobotFeatures(std::string description);
    ///@}

    /// The case.
    Case kind() const { return m_case; }
    /// The payload text; empty for a plain case.
    const std::string& payload() const { return m_payload; }
    /// True for the sixteen cases that carry a payload.
    bool hasPayload() const;

    /// The code text ("1", "-92", ...).
    std::string code() const;
    /// "StatusCode: " + code() + " - " + the case's text (with its payload).
    std::string description() const;
    /// The one-entry status dictionary [code(): description()].
    StatusDictionary dictionary() const;

    /// The reverse of code(): exact text. "-101" gives generalError("general
    /// error"); other payload codes their case with an empty payload; anything
    /// else unknownStatus.
    static StatusCode getStatus(const std::string& status);

    /// Same case (payloads are not compared).
    bool is(Case c) const { return m_case == c; }

  private:
    Case m_case;
    std::string m_payload;
};

}  // namespace quellarion
