/*
 * Builds analytics events from a name, a category and an optional detail, and passes them to the
 * tracker that the runtime holds. The factory functions keep the event strings in one place, and
 * callers hand their result to SDKAnalyticsManager::trackEvent with an action and, if wanted, a
 * label and metadata. The default tracker appends each event to a list in memory, guarded by a
 * mutex because writers and readers may be on different threads.
 */
#include "foundation/Analytics.h"

#include "platform/Runtime.h"

namespace quellarion {

std::string text(AnalyticsEventAction action) {
    switch (action) {
        case AnalyticsEventAction::click:
            return "click";
        case AnalyticsEventAction::auto_:
            return "auto";
        case AnalyticsEventAction::invoke:
            return "invoke";
        case AnalyticsEventAction::response:
            return "response";
    }
    // Reached only by a value outside the four listed cases. The switch has no default, so a
    // compiler can warn when a new action is left out.
    return "";
}

namespace {
// For events without a detail. Factories that carry one, such as a command name or a count, fill
// the third field themselves.
AnalyticsEventName plain(const char* name, const char* category) {
    return AnalyticsEventName{name, category, std::nullopt};
}
}  // namespace

AnalyticsEventName AnalyticsEventName::sendCommand(const std::string& commandName) {
    return {"send_command", "controller", commandName};
}
AnalyticsEventName AnalyticsEventName::sendOneTimeBLECommand(const std::string& commandName) {
    return {"send_one_time_ble_command", "controller", commandName};
}
AnalyticsEventName AnalyticsEventName::changeConnectivity(const std::string& connectivityType) {
    return {"change_connectivity", "controller", connectivityType};
}
// The count becomes decimal text in the detail, so 40 is recorded as "40" and the event name stays
// the same for every count.
AnalyticsEventName AnalyticsEventName::fetchLastHistory(std::int64_t turnOnCount) {
    return {"fetch_last_history_record", "controller", std::to_string(turnOnCount)};
}
// Joins the call and the error with an underscore: "login" with "timeout" gives "login_timeout",
// and without an error "login_failed with unknown reason". An error that is present but empty is
// used as it is and gives "login_".
AnalyticsEventName AnalyticsEventName::serverError(const std::string& apiCall,
                                                   const std::optional<std::string>& error) {
    return {"server_error", "general",
            apiCall + "_" + (error ? *error : "failed with unknown reason")};
}
// The prefix goes into the detail, not the name, so "timeout" is recorded as "AWS_Error_timeout"
// under the one event aws_error.
AnalyticsEventName AnalyticsEventName::awsError(const std::string& error) {
    return {"aws_error", "general", "AWS_Error_" + error};
}
AnalyticsEventName AnalyticsEventName::configureSDK() {
    return plain("SDK_configuration", "general");
}
AnalyticsEventName AnalyticsEventName::refreshToken() {
    return plain("refresh_token", "general");
}
AnalyticsEventName AnalyticsEventName::refreshRobotDetails() {
    return plain("refresh_robot_details", "general");
}
AnalyticsEventName AnalyticsEventName::login() {
    return plain("login", "login");
}
// The trailing underscore is there because register is a reserved word in C++. The recorded name
// has none.
AnalyticsEventName AnalyticsEventName::register_() {
    return plain("register", "login");
}
AnalyticsEventName AnalyticsEventName::connectWithOrvelan() {
    return plain("connect_with_orvelan", "login");
}
AnalyticsEventName AnalyticsEventName::connectWithSocial() {
    return plain("connect_with_social", "login");
}
AnalyticsEventName AnalyticsEventName::connectWithApple() {
    return plain("connect_with_apple", "login");
}
AnalyticsEventName AnalyticsEventName::scanForRobots() {
    return plain("scan_for_robots", "scanner");
}
AnalyticsEventName AnalyticsEventName::scanQRcode() {
    return plain("scan_QR_code", "scanner");
}
AnalyticsEventName AnalyticsEventName::disconnectFromRobot() {
    return plain("disconnect_from_robot", "controller");
}
// The recorded name is connect_via_controller, which cannot be derived from the function's name,
// so a search for the event has to use the string.
AnalyticsEventName AnalyticsEventName::connectToRobot() {
    return plain("connect_via_controller", "controller");
}
AnalyticsEventName AnalyticsEventName::switchMUScanner() {
    return plain("switch_mu", "scanner");
}
AnalyticsEventName AnalyticsEventName::autoSwitchMUScanner() {
    return plain("auto_switch_mu", "controller");
}
AnalyticsEventName AnalyticsEventName::fetchInternalData() {
    return plain("fetch_internal_data", "controller");
}
AnalyticsEventName AnalyticsEventName::fetchHistory() {
    return plain("fetch_history", "controller");
}
AnalyticsEventName AnalyticsEventName::fetchRobotFeatures() {
    return plain("fetch_robot_features", "general");
}
AnalyticsEventName AnalyticsEventName::forgotPassword() {
    return plain("forgot_password", "login");
}
AnalyticsEventName AnalyticsEventName::isEmailExists() {
    return plain("is_email_exists", "login");
}

// The runtime argument is not needed, as this tracker depends on nothing else and starts with an
// empty list.
std::shared_ptr<AnalyticsTracker> AnalyticsTracker::makeDefault(platform::Runtime&) {
    return std::make_shared<InMemoryAnalytics>();
}

void InMemoryAnalytics::trackEvent(const AnalyticsEventName& event, AnalyticsEventAction action,
                                   const std::optional<std::string>& label,
                                   const std::optional<ValueMap>& metaData) {
    // Held for the append alone. Events from several threads are listed in the order in which they
    // got the lock, and the list grows with each one because nothing here trims it.
    std::lock_guard lock(m_mutex);
    m_records.push_back({event, action, label, metaData});
}

// Returns a copy made under the lock, so the caller can go through it while further events are
// added. Later events do not appear in that copy.
std::vector<InMemoryAnalytics::Record> InMemoryAnalytics::records() const {
    std::lock_guard lock(m_mutex);
    return m_records;
}

void SDKAnalyticsManager::trackEvent(const AnalyticsEventName& event, AnalyticsEventAction action,
                                     const std::optional<std::string>& label,
                                     const std::optional<ValueMap>& metaData) {
    // The tracker is looked up for every event rather than kept, so one that is replaced in the
    // runtime receives the next event. The result is dereferenced without a test, so a tracker has
    // to be available whenever an event is sent.
    platform::Runtime::current().layer<AnalyticsTracker>()->trackEvent(event, action, label,
                                                                       metaData);
}

}  // namespace quellarion
