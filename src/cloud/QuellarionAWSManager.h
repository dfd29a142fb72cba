#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cloud/AWSConnectionStatus.h"
#include "cloud/AWSPublishCommandStatus.h"
#include "platform/Timer.h"
#include "protocol/session/CloudTransport.h"
#include "protocol/session/ResponseManagerProtocol.h"
#include "quellarion/RobotConnection.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

class AwsServiceManager;
class BLEScannedRobotModel;
class QuellarionDataProtocol;
class WeeklyModel;
struct PendingAppCommands;

namespace platform {
class Runtime;
}

// The kit's cloud transport as the controller sees it, one per runtime
// (shared()). It starts a cloud session for a robot, turns every outcome of the
// session into the public connection state and into the connect completion's
// status dictionaries, watches a failing connection (1.5 s check, 10 s
// verdict), subscribes the robot's shadow and asks for the whole shadow 4 s
// after every connection; and it routes cloud commands and delivers the parsed
// answers to the controller (dataDelegate) or the host's delegate.
//
// Main queue only. Timers run on the main queue's clock.
//
// Completions. Each startConnectionProcess() completion runs exactly once,
// posted to the main queue:
//   (true, {"1"}, the selected robot's model or none)  connected
//   (false, {"-95" server is not responding, "-93"})   server error, no token
//   (false, {"-95" server is not responding, "-102"})  server error
//   (false, {"-95" Robot not related to user, "-20"})  the robot is not the user's
//   (false, {"-95" no user model})                     nobody is signed in
//   (false, {"-95" connection error})                  not connected 10 s after the first error
//   (false, {"-95" Unknown error})                     the same with the client in another state,
//                                                      a newer attempt, a requested disconnection
// Later reconnects of the same session reach the controller only through
// connectionStatusChange(). Each sendCommand() status runs at most once:
// "1" published, -101 not sent (refused, no topic, a held command given up),
// -147 no client, -99 no motor unit, -90 no document could be built.
//
// It is what the runtime's CloudTransport (the controller's seam) reaches;
// installCloudLayers() installs that seam.
class QuellarionAWSManager final : public ResponseManagerProtocol,
                                   public CloudTransport,
                                   public std::enable_shared_from_this<QuellarionAWSManager> {
  public:
    using ConnectionCompletion = std::function<void(bool success, std::optional<StatusDictionary>,
                                                    std::shared_ptr<BLEScannedRobotModel>)>;
    // The held commands' status block and the session's disconnect block.
    using CommandStatus = StatusCallback;
    using DisconnectBlock = DisconnectCompletion;

    static constexpr auto kConnectingCheckDelay = std::chrono::milliseconds(1500);
    static constexpr auto kVerdictDelay = std::chrono::seconds(10);
    static constexpr auto kShadowRequestDelay = std::chrono::seconds(4);

    static std::shared_ptr<QuellarionAWSManager> makeDefault(platform::Runtime& rt);
    // The manager of the runtime in force.
    static std::shared_ptr<QuellarionAWSManager> shared();

    struct ConstructionKey {
      private:
        friend class QuellarionAWSManager;
        ConstructionKey() = default;
    };
    QuellarionAWSManager(ConstructionKey, platform::Runtime& rt);
    QuellarionAWSManager(const QuellarionAWSManager&) = delete;
    QuellarionAWSManager& operator=(const QuellarionAWSManager&) = delete;

    // Connection.
    void startConnectionProcess(const std::optional<std::string>& robotId,
                                ConnectionCompletion completion) override;
    // Closes the session (AwsServiceManager::stopConnection); an attempt still
    // waiting for its outcome completes first with "Unknown error". Reports
    // disconnect. The completion runs once.
    void stopConnection(DisconnectBlock completion);
    // A model of the selected robot (no peripheral, status Success), or null.
    std::shared_ptr<BLEScannedRobotModel> getRobotBLEModel() const;

    RobotConnectionStatus connectionStatus() const override { return m_connectionStatus; }
    const std::optional<std::string>& selectedRobotMU() const { return m_selectedRobotMU; }
    // The weekly timer as the kit expects it after its last weekly command.
    std::shared_ptr<WeeklyModel> tempWeeklyModel() const;

    // Commands.
    void sendCommand(const ApplicationCommand& appAction, std::optional<CommandArguments> args,
                     CommandStatus status) override;
    // Runs at most one held command.
    void executePendingActionifNeeded(const ApplicationCommand& appCommand);

    // ResponseManagerProtocol.
    void observeDataResponse(const ApplicationCommand& appCpmmand, const ResponseData& data,
                             const StatusCode& status) override;
    void connectivityChanged() override {}

    // CloudTransport.
    void setDataDelegate(std::weak_ptr<QuellarionDataProtocol> delegate) override {
        dataDelegate = std::move(delegate);
    }
    // Without a connected client: (false, -89 "wifi") at once.
    void disconnectRobot(DisconnectCompletion completion) override;
    // The status burst's shadow request (systemStatus07), its status ignored.
    void requestSystemStatus() override;
    // The session's holders (AwsServiceManager).
    std::shared_ptr<SystemDataFromPWS> systemData() const override;
    std::shared_ptr<InternalPWSParamsData> internalPwsData() const override;
    std::shared_ptr<InternalRobotParamsData> internalRobotData() const override;
    std::shared_ptr<HistoryDataFromRobot> historyData() const override;
    void resetData() override;

    const std::shared_ptr<AwsServiceManager> awsServiceManager;
    // The robot controller; held weakly.
    std::weak_ptr<QuellarionDataProtocol> dataDelegate;

  private:
    void statusHandler(std::uint64_t attempt, AWSConnectionStatus status);
    void reportState(RobotConnectionStatus state);
    void sendConnectedStatus();
    void waitUntilConnecting();
    void verdict();
    void finishAttempt(bool success, std::optional<StatusDictionary> status,
                       std::shared_ptr<BLEScannedRobotModel> model);
    void initAwsClient();
    void getShadowWithDelay();
    void getShadow();
    void publishAwsCommands(const ApplicationCommand& commandType,
                            const std::optional<CommandArguments>& args,
                            const CommandStatus& status);
    void publish(const ApplicationCommand& command, const std::optional<CommandArguments>& args,
                 const ApplicationCommand& reportAs, CommandStatus status);
    void queue(PendingAppCommands entry);
    void armPendingExpiry();
    static void returnAck(const ApplicationCommand& appAction,
                          AWSPublishCommandStatus awsCommandStatus, const CommandStatus& status);

    platform::MainQueue& m_queue;
    RobotConnectionStatus m_connectionStatus = RobotConnectionStatus::unknown;
    std::optional<std::string> m_selectedRobotMU;
    ConnectionCompletion m_completion;
    std::uint64_t m_attempt = 0;
    platform::Timer m_connectingCheck;
    platform::Timer m_connectionErrorTimer;
    platform::Timer m_shadowTimer;
    platform::Timer m_pendingExpiry;
};

}  // namespace quellarion
