#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quellarion {

// The events the kit records. Six carry a payload, which the record's label
// starts with; the kit's lower layers cannot name the upper layers' types, so
// each payload is given as the text it becomes: the command's display name
// (getCommandName()), the transport choice's raw text ("ble", "wifi",
// "manualBle", "manualWifi"), the turn-on count, the call and its error.
class AnalyticsEventName {
  public:
    enum class Case {
        sendCommand,
        sendOneTimeBLECommand,
        changeConnectivity,
        fetchLastHistory,
        serverError,
        awsError,
        configureSDK,
        refreshToken,
        refreshRobotDetails,
        login,
        register_,
        connectWithOrvelan,
        connectWithSocial,
        connectWithApple,
        scanForRobots,
        scanQRcode,
        disconnectFromRobot,
        connectToRobot,
        switchMUScanner,
        autoSwitchMUScanner,
        fetchInternalData,
        fetchHistory,
        fetchRobotFeatures,
        forgotPassword,
        isEmailExists,
    };
    static constexpr int kCaseCount = 25;

    static AnalyticsEventName sendCommand(const std::string& commandName);
    static AnalyticsEventName sendOneTimeBLECommand(const std::string& commandName);
    static AnalyticsEventName changeConnectivity(const std::string& connectivityType);
    static AnalyticsEventName fetchLastHistory(std::int64_t turnOnCount);
    static AnalyticsEventName serverError(const std::string& apiCall,
                                          const std::optional<std::string>& error);
    static AnalyticsEventName awsError(const std::string& error);
    static AnalyticsEventName configureSDK();
    static AnalyticsEventName refreshToken();
    static AnalyticsEventName refreshRobotDetails();
    static AnalyticsEventName login();
    static AnalyticsEventName register_();
    static AnalyticsEventName connectWithOrvelan();
    static AnalyticsEventName connectWithSocial();
    static AnalyticsEventName connectWithApple();
    static AnalyticsEventName scanForRobots();
    static AnalyticsEventName scanQRcode();
    static AnalyticsEventName disconnectFromRobot();
    static AnalyticsEventName connectToRobot();
    static AnalyticsEventName switchMUScanner();
    static AnalyticsEventName autoSwitchMUScanner();
    static AnalyticsEventName fetchInternalData();
    static AnalyticsEventName fetchHistory();
    static AnalyticsEventName fetchRobotFeatures();
    static AnalyticsEventName forgotPassword();
    static AnalyticsEventName isEmailExists();
    // The plain event of a case; absent for the six that carry a payload.
    static std::optional<AnalyticsEventName> plain(Case c);

    Case eventCase() const { return m_case; }
    // The record's "event_name" ("send_command", "SDK_configuration", ...).
    std::string name() const;
    // The record's "event_category": "controller", "general", "login" or "scanner".
    std::string category() const;
    // The part in front of the caller's label: the payload's text for the six
    // events that carry one, absent for the others.
    const std::optional<std::string>& getExtraParams() const { return m_extraParams; }

    bool operator==(const AnalyticsEventName&) const = default;

  private:
    AnalyticsEventName(Case c, std::optional<std::string> extraParams)
        : m_case(c), m_extraParams(std::move(extraParams)) {}
    Case m_case;
    std::optional<std::string> m_extraParams;
};

}  // namespace quellarion
