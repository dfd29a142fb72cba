/*
 * Builds the analytics events and supplies the fixed texts that go with them. A factory pairs a
 * Case with the payload text it was given, or with no payload, and nothing is looked up at that
 * point. name() and category() later use the case's number as an index into one constant table, so
 * the payload never affects them. Both the table and plain() depend on the order of the
 * enumerators in the header, so a case that is added or moved there has to be matched here.
 */
#include "foundation/AnalyticsEventName.h"

namespace quellarion {

namespace {

// Both pointers refer to string literals, so the table needs no allocation. A row left out at the
// end would still compile, but its pointers would be null and could not be turned into a
// std::string.
struct EventText {
    const char* name;
    const char* category;
};

// By Case, in its order.
constexpr EventText kEvents[AnalyticsEventName::kCaseCount] = {
    {"send_command", "controller"},
    {"send_one_time_ble_command", "controller"},
    {"change_connectivity", "controller"},
    {"fetch_last_history_record", "controller"},
    {"server_error", "general"},
    {"aws_error", "general"},
    {"SDK_configuration", "general"},
    {"refresh_token", "general"},
    {"refresh_robot_details", "general"},
    {"login", "login"},
    {"register", "login"},
    {"connect_with_orvelan", "login"},
    {"connect_with_social", "login"},
    {"connect_with_apple", "login"},
    {"scan_for_robots", "scanner"},
    {"scan_QR_code", "scanner"},
    {"disconnect_from_robot", "controller"},
    {"connect_via_controller", "controller"},
    {"switch_mu", "scanner"},
    {"auto_switch_mu", "controller"},
    {"fetch_internal_data", "controller"},
    {"fetch_history", "controller"},
    {"fetch_robot_features", "general"},
    {"forgot_password", "login"},
    {"is_email_exists", "login"},
};

// The index is not checked, so c must be one of the declared enumerators.
const EventText& textOf(AnalyticsEventName::Case c) {
    return kEvents[static_cast<int>(c)];
}

}  // namespace

std::string AnalyticsEventName::name() const {
    return textOf(m_case).name;
}

std::string AnalyticsEventName::category() const {
    return textOf(m_case).category;
}

AnalyticsEventName AnalyticsEventName::sendCommand(const std::string& commandName) {
    return {Case::sendCommand, commandName};
}
AnalyticsEventName AnalyticsEventName::sendOneTimeBLECommand(const std::string& commandName) {
    return {Case::sendOneTimeBLECommand, commandName};
}
AnalyticsEventName AnalyticsEventName::changeConnectivity(const std::string& connectivityType) {
    return {Case::changeConnectivity, connectivityType};
}
// The count becomes decimal text, so 42 is stored as "42".
AnalyticsEventName AnalyticsEventName::fetchLastHistory(std::int64_t turnOnCount) {
    return {Case::fetchLastHistory, std::to_string(turnOnCount)};
}
AnalyticsEventName AnalyticsEventName::serverError(const std::string& apiCall,
                                                   const std::optional<std::string>& error) {
    // Call and reason are joined by an underscore: "login" without an error gives "login_failed
    // with unknown reason". An error that is present but empty is kept as it is and gives
    // "login_".
    return {Case::serverError, apiCall + "_" + (error ? *error : "failed with unknown reason")};
}
AnalyticsEventName AnalyticsEventName::awsError(const std::string& error) {
    return {Case::awsError, "AWS_Error_" + error};
}

// Tells payload cases from plain ones by position alone. The six payload cases are numbered 0 to
// 5, ending with awsError, so configureSDK (6) is the first one accepted. A new payload case has
// to stand before awsError in the enum, or this test must change with it.
std::optional<AnalyticsEventName> AnalyticsEventName::plain(Case c) {
    if (static_cast<int>(c) <= static_cast<int>(Case::awsError)) {
        return std::nullopt;
    }
    return AnalyticsEventName(c, std::nullopt);
}

// From here on the factories carry no payload. Each equals what plain() returns for the same case,
// because equality compares just the case and the payload.
AnalyticsEventName AnalyticsEventName::configureSDK() {
    return {Case::configureSDK, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::refreshToken() {
    return {Case::refreshToken, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::refreshRobotDetails() {
    return {Case::refreshRobotDetails, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::login() {
    return {Case::login, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::register_() {
    return {Case::register_, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::connectWithOrvelan() {
    return {Case::connectWithOrvelan, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::connectWithSocial() {
    return {Case::connectWithSocial, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::connectWithApple() {
    return {Case::connectWithApple, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::scanForRobots() {
    return {Case::scanForRobots, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::scanQRcode() {
    return {Case::scanQRcode, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::disconnectFromRobot() {
    return {Case::disconnectFromRobot, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::connectToRobot() {
    return {Case::connectToRobot, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::switchMUScanner() {
    return {Case::switchMUScanner, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::autoSwitchMUScanner() {
    return {Case::autoSwitchMUScanner, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::fetchInternalData() {
    return {Case::fetchInternalData, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::fetchHistory() {
    return {Case::fetchHistory, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::fetchRobotFeatures() {
    return {Case::fetchRobotFeatures, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::forgotPassword() {
    return {Case::forgotPassword, std::nullopt};
}
AnalyticsEventName AnalyticsEventName::isEmailExists() {
    return {Case::isEmailExists, std::nullopt};
}

}  // namespace quellarion
