#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/session/CommandArgument.h"
#include "protocol/commands/ApplicationCommand.h"
#include "quellarion/RobotConnection.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

class BLEScannedRobotModel;
class HistoryDataFromRobot;
class InternalPWSParamsData;
class InternalRobotParamsData;
class QuellarionDataProtocol;
class SystemDataFromPWS;

namespace platform {
class Runtime;
}

// What the robot controller needs of the cloud link: connect to the selected
// robot's power supply through the cloud, close that session, send commands
// over it, ask for the live status, and the cloud set of state holders (which
// always exists). The cloud manager implements it and installs itself as the
// runtime's layer; until then the default answers for a kit without a cloud
// link: no session, fresh empty holders, and each connection, disconnection
// and command fails once with the nearest status.
//
// Main queue only. Every completion and status callback runs exactly once, on
// the main queue, never inside the caller's stack (also when a newer call
// replaces it or the session ends).
class CloudTransport {
  public:
    // (success, status, the model of the robot reached; null on failure).
    using ConnectCompletion = std::function<void(bool, std::optional<StatusDictionary>,
                                                 std::shared_ptr<BLEScannedRobotModel>)>;
    using DisconnectCompletion = std::function<void(bool, std::optional<StatusDictionary>)>;
    // The command as sent and how its publish went: "1", "-101", "-147", "-99", "-90".
    using StatusCallback = std::function<void(const ApplicationCommand&, const StatusDictionary&)>;

    static std::shared_ptr<CloudTransport> makeDefault(platform::Runtime& rt);
    // The cloud link of the runtime in force.
    static std::shared_ptr<CloudTransport> current();

    virtual ~CloudTransport() = default;

    // The controller, told of every change of the session; held weakly.
    virtual void setDataDelegate(std::weak_ptr<QuellarionDataProtocol> delegate) = 0;

    // Connects to the robot whose motor unit is `robotId` (none: no robot selected).
    virtual void startConnectionProcess(const std::optional<std::string>& robotId,
                                        ConnectCompletion completion) = 0;
    // Ends the session the controller opened: the topics are left, the paths
    // cleared and the client disconnected; completion runs once the client
    // reports the disconnection, or at once with -89 ("wifi") when there is no
    // connected client.
    virtual void disconnectRobot(DisconnectCompletion completion) = 0;
    // The session's state: unknown before any attempt.
    virtual RobotConnectionStatus connectionStatus() const = 0;

    // Publishes one command (held until it can be, where the cloud link holds commands).
    virtual void sendCommand(const ApplicationCommand& appAction,
                             std::optional<CommandArguments> args, StatusCallback status) = 0;
    // Asks the power supply for its live status on the static shadow topic;
    // the answer arrives through the data delegate.
    virtual void requestSystemStatus() = 0;

    // The cloud set of state holders.
    virtual std::shared_ptr<SystemDataFromPWS> systemData() const = 0;
    virtual std::shared_ptr<InternalPWSParamsData> internalPwsData() const = 0;
    virtual std::shared_ptr<InternalRobotParamsData> internalRobotData() const = 0;
    virtual std::shared_ptr<HistoryDataFromRobot> historyData() const = 0;
    // New empty holders (a disconnection that clears the session's data).
    virtual void resetData() = 0;
};

}  // namespace quellarion
