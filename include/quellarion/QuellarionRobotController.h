#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quellarion/AppCommand.h"
#include "quellarion/QuellarionExport.h"
#include "quellarion/QuellarionRobotControllerProtocol.h"
#include "quellarion/RobotConnection.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"

namespace quellarion {

/// The robot controller: the host's one entry for driving the selected robot.
/// It connects and disconnects the robot, sends commands and reads the robot's
/// internal data, over the transport the kit has chosen (Bluetooth after a scan;
/// the cloud once the kit or the host moved there). What the robot reports
/// reaches the host through its delegate (QuellarionRobotControllerProtocol).
///
///     auto& controller = quellarion::QuellarionRobotController::shared();
///     controller.setDelegate(myDelegate);        // held weakly
///     controller.connectToRobot(uuid, [](bool ok, auto status, auto robot) { ... });
///     controller.sendCommand(quellarion::AppCommand::setCleaningMode,
///                            quellarion::ValueList{quellarion::Value("deep")},
///                            [](auto status) { ... });
///
/// Threading: calls may come from any thread and return at once; the work runs
/// on the kit's main queue. Every completion and status callback runs there
/// exactly once per call, never inside the host's own call: also when a newer
/// call replaces it (connect: "-95" "Fail to connect to Robot - replaced by a
/// newer connection attempt"), when the connection ends before the call's
/// answer (connect: "-95" ... "the connection ended"), or at shutdown
/// ("-101" "Quellarion SDK is shut down": before QuellarionRuntime::shutdown()
/// returns for a call on its way, at once on the calling thread for a call
/// made afterwards; also when the kit's runtime is destroyed). Later changes
/// (new features, a new state) reach the host only through the delegate. A
/// callback that throws is caught and logged.
///
/// Before the kit is configured (QuellarionApp::configure()) connecting,
/// disconnecting, sending (also sendOneTimeBLECommand()), reading internal
/// data, fetching history and switchConnectivity() to Bluetooth while the
/// cloud is in use are a programming error of the host: the process stops
/// with "Quellarion SDK is not configure properly please run
/// 'QuellarionApp.configure()' in AppDelegate". setDelegate(), delegate(),
/// getConnectionStatus(), historyDataReady() and the other switches answer.
///
/// Status dictionaries have one entry per result, from the status code as text
/// to its description ("1" to "StatusCode: 1 - Success"); several results are
/// merged into one dictionary. The refusals every call may get first:
///   "-93"  no user signed in (or the user's token is empty)
///   "-92"  the robot is not connected
///   "-82"  Bluetooth is off (Bluetooth transport, no connection)
///   "-100" no network (cloud transport)
class QUELLARION_EXPORT QuellarionRobotController {
  public:
    /// (the robot is connected, status, the robot's dictionary: "name", "rssi",
    /// "robotDetails", "peripheralStringUUID", "status").
    using ConnectCompletion =
        std::function<void(bool success, const std::optional<StatusDictionary>& status,
                           const std::optional<ValueMap>& robot)>;
    /// (the robot is disconnected, status).
    using DisconnectCompletion =
        std::function<void(bool success, const std::optional<StatusDictionary>& status)>;
    /// How the command was handed over (not the robot's answer, which arrives
    /// through observeCommandsAcknolage of the delegate).
    using StatusCallback = std::function<void(const std::optional<StatusDictionary>& status)>;

    /// The controller of the kit. The object holds no state of its own: every
    /// call reaches the controller of the kit's runtime on the main queue.
    static QuellarionRobotController& shared();

    /// The host's delegate, held weakly. Setting it replays the signed-in user
    /// (userDetailsDidChange) and, when known, the robot's features and the
    /// power supply's capabilities.
    void setDelegate(const std::shared_ptr<QuellarionRobotControllerProtocol>& delegate);
    /// The host's delegate while it is alive; null otherwise. Answers at once.
    std::shared_ptr<QuellarionRobotControllerProtocol> delegate() const;

    /// Connects the selected robot: over Bluetooth the peripheral identifier of
    /// the scanned robot in UUID text form; over the cloud the identifier is not
    /// used. Success: (true, {"1": ...} merged with the features' status, the
    /// robot's dictionary); a features fetch that failed adds its "-163" entry
    /// and the call still succeeds. Failures: a refusal above; "-98" robot not
    /// found, bad identifier; "-95" the connection failed; "-101" Bluetooth off.
    /// Over Bluetooth the connection counts once the power supply has also
    /// subscribed to the phone's service (only then can it hear commands): one
    /// that has not within 5 s gets the service published once more, and one
    /// that has still not 5 s later fails the call with "-95" "Fail to connect
    /// to Robot - the robot did not subscribe to the phone's service" (the
    /// delegate hears connect, then disconnect, as the link is ended).
    void connectToRobot(const std::optional<std::string>& selectedPeripheralStringUUID,
                        ConnectCompletion completion);
    /// Disconnects the robot; success forgets the selected robot and its
    /// features. "-89" when it failed (the selected robot is kept while the
    /// link may still be up).
    void disconnectFromRobot(DisconnectCompletion completion);

    /// Sends a command with its argument list (see AppCommand.h). Statuses: a
    /// refusal above; "-163" no features yet, "-161" the robot lacks the
    /// feature, "-90" invalid arguments, "-164" to "-168" the robot's state
    /// forbids it; over Bluetooth "1" handed over or "-94" not sent; over the
    /// cloud "1", "-101", "-147", "-99" or "-90".
    void sendCommand(AppCommand appAction, const std::optional<ValueList>& args,
                     StatusCallback status);
    /// Sends one command over Bluetooth, also while the kit is on the cloud
    /// transport (it switches to Bluetooth for the command and back after it).
    void sendOneTimeBLECommand(AppCommand appAction, const std::optional<ValueList>& args,
                               StatusCallback status);

    /// The internal parameters of the robot and the power supply:
    /// "RobotInternalParameters", "PWSInternalParameters" and "status"
    /// ({"1": ...}); {"status": {"-91": ...}} while they have not arrived; a
    /// refusal above as {code: description}. Answers at once.
    ValueMap getRobotInternalData();
    /// The link state of the transport in use: connect or disconnect over
    /// Bluetooth; the cloud session's state over the cloud. Answers at once.
    RobotConnectionStatus getConnectionStatus();

    /// Cleaning history can be fetched (the cloud reported the robot's data).
    static bool historyDataReady();

    /// (records, status) of a history page: each record a dictionary of
    /// "totalWorkTime", "cleaningMode", "cycleInit", "triggeredBy", "cycleTime",
    /// "cycleStatus", "date" (seconds since 1970) and "turnOnCount" (Null when
    /// unknown).
    using HistoryCompletion =
        std::function<void(const std::optional<std::vector<ValueMap>>& records,
                           const std::optional<StatusDictionary>& status)>;
    /// (the record, status) of the last history record.
    using LastHistoryCompletion = std::function<void(
        const std::optional<ValueMap>& record, const std::optional<StatusDictionary>& status)>;
    /// (the switch was done, status).
    using SwitchCompletion =
        std::function<void(bool success, const std::optional<StatusDictionary>& status)>;

    /// A page of the robot's finished cleaning cycles from the cloud, newest
    /// first: one read of the limitRecordsPerFetch most recent cycles (default
    /// 5) whose turn-on count is at most fromTurnOnCount (default: the robot's
    /// current count; the start is inclusive), from which pickups and cycles
    /// without system data are then left out. So a page may hold fewer records
    /// than asked for, or none, although older cycles exist; nothing is read
    /// again to fill it and nothing is retried. Success: {"1": ...} with the
    /// records, or with none when none was kept. Refusals: "-161" the robot
    /// lacks the feature, a refusal above, "-160" not on the cloud transport,
    /// "-84" the history is not ready yet (see historyDataReady()), "-92" no
    /// selected robot or no cloud session; failures: "-83" with the reason,
    /// "-99".
    void fetchHistoryData(std::optional<std::int64_t> fromTurnOnCount,
                          std::optional<std::int64_t> limitRecordsPerFetch,
                          HistoryCompletion completion);
    /// The most recent finished cycle that was not a pickup, among the ten most
    /// recent cycles up to the robot's current turn-on count: ({"1": ...} with
    /// the record), or "-101" when none of those ten is one or the read failed
    /// (older cycles are not read); refusals as for fetchHistoryData.
    void fetchLastHistoryRecord(LastHistoryCompletion completion);

    /// Switches the transport: ble connects over Bluetooth and then closes the
    /// cloud session ((true, {"1": ...}) once both are done); wifi asks the
    /// power supply over Bluetooth for its cloud status and completes once the
    /// kit has moved to the cloud or failed to ("-88" when the power supply
    /// does not answer in time or a newer switch replaced this one); auto lets
    /// the kit choose and succeeds at once. "-88" when the requested transport
    /// is already in use: the stored choice is then written as plain ble or
    /// wifi (a choice made by hand is dropped, and the delegate hears
    /// connectivityType), "-82" with "-88"
    /// for a switch to the cloud without a Bluetooth link, the connection's
    /// statuses with "-95" when the Bluetooth connection failed, "-89" when the
    /// cloud session could not be closed (the Bluetooth link stays up).
    static void switchConnectivity(RobotConnectivityType type, SwitchCompletion completion);

  private:
    QuellarionRobotController() = default;
};

}  // namespace quellarion
