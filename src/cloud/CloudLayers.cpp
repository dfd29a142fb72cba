/*
 * Joins the runtime's transport and history configuration interfaces to the cloud manager. One
 * adapter object is registered under both, and its methods look up the manager in the runtime and
 * forward their arguments, so the adapter keeps no connection state of its own.
 */
#include "cloud/CloudLayers.h"

#include "cloud/AwsServiceManager.h"
#include "cloud/QuellarionAWSManager.h"
#include "platform/Runtime.h"
#include "protocol/session/CloudHistoryConfiguration.h"

namespace quellarion {

namespace {

// The runtime's cloud seams, reaching its cloud manager on each call: the
// manager is made on first use, not while the runtime is being built (its
// holders read the runtime in force).
class CloudLayer final : public CloudTransport, public CloudHistoryConfiguration {
  public:
    explicit CloudLayer(platform::Runtime& rt) : m_rt(rt) {}

    void setDataDelegate(std::weak_ptr<QuellarionDataProtocol> delegate) override {
        manager()->setDataDelegate(std::move(delegate));
    }
    void startConnectionProcess(const std::optional<std::string>& robotId,
                                ConnectCompletion completion) override {
        manager()->startConnectionProcess(robotId, std::move(completion));
    }
    void disconnectRobot(DisconnectCompletion completion) override {
        manager()->disconnectRobot(std::move(completion));
    }
    RobotConnectionStatus connectionStatus() const override {
        return manager()->connectionStatus();
    }
    void sendCommand(const ApplicationCommand& appAction, std::optional<CommandArguments> args,
                     StatusCallback status) override {
        manager()->sendCommand(appAction, std::move(args), std::move(status));
    }
    void requestSystemStatus() override { manager()->requestSystemStatus(); }
    std::shared_ptr<SystemDataFromPWS> systemData() const override {
        return manager()->systemData();
    }
    std::shared_ptr<InternalPWSParamsData> internalPwsData() const override {
        return manager()->internalPwsData();
    }
    std::shared_ptr<InternalRobotParamsData> internalRobotData() const override {
        return manager()->internalRobotData();
    }
    std::shared_ptr<HistoryDataFromRobot> historyData() const override {
        return manager()->historyData();
    }
    void resetData() override { manager()->resetData(); }

    Configuration globalConfiguration() const override {
        // Read anew on each call because every session creates a new configuration object; a
        // stored copy would keep the previous session's region and credentials.
        return manager()->awsServiceManager->globalConfiguration;
    }

  private:
    // Returning shared ownership keeps the manager alive for the length of the forwarded call.
    std::shared_ptr<QuellarionAWSManager> manager() const {
        return m_rt.layer<QuellarionAWSManager>();
    }
    // A plain reference, not ownership: the runtime is given this object as a layer, so it must
    // outlive any call made through it.
    platform::Runtime& m_rt;
};

}  // namespace

void installCloudLayers(platform::Runtime& rt) {
    // Both registrations share this object, so transport and history calls reach the manager of
    // the same runtime.
    auto layer = std::make_shared<CloudLayer>(rt);
    rt.setLayer<CloudTransport>(layer);
    rt.setLayer<CloudHistoryConfiguration>(layer);
}

}  // namespace quellarion
