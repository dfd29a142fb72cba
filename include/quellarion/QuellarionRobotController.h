#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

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
/// ("-101" "Quellarion SDK is shut down", on the calling thread). Later changes
/// (new features, a new state) reach the host only through the delegate. A
/// callback that throws is caught and logged.
///
/// Before the kit is configured (QuellarionApp::configure()) connecting,
/// disconnecting, sending and reading internal data are a programming error of
/// the host: the process stops with "Quellarion SDK is not configure properly
/// please run 'QuellarionApp.configure()' in AppDelegate".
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

  private:
    QuellarionRobotController() = default;
};

}  // namespace quellarion
