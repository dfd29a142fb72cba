/*
 * Provides a cloud link that never connects, so callers always have a transport to talk to.
 * Connection, disconnection and command requests fail through their callbacks, which are posted to
 * the main queue so that the caller's stack unwinds first. The state holders exist from
 * construction and are replaced together on a reset; nothing here fills them.
 */
#include "protocol/session/CloudTransport.h"

#include "foundation/StatusCode.h"
#include "model/holders/BLEScannedRobotModel.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// The cloud link of a kit without one: no session ever opens.
class NullCloudTransport final : public CloudTransport {
  public:
    void setDataDelegate(std::weak_ptr<QuellarionDataProtocol>) override {}

    void startConnectionProcess(const std::optional<std::string>&,
                                ConnectCompletion completion) override {
        KIT_ASSERT_ON_MAIN_QUEUE();
        // The callback moves into the task, which outlives this call. An empty one is tested
        // there, since calling an empty std::function throws.
        post([completion = std::move(completion)] {
            if (completion) {
                completion(
                    false,
                    StatusCode::failToConnectToRobot("cloud link not available").dictionary(),
                    nullptr);
            }
        });
    }
    void disconnectRobot(DisconnectCompletion completion) override {
        KIT_ASSERT_ON_MAIN_QUEUE();
        post([completion = std::move(completion)] {
            if (completion) {
                completion(false, StatusCode::failToDisconnectFromRobot("wifi").dictionary());
            }
        });
    }
    // Failed attempts leave no trace here: the state is unknown before and after them.
    RobotConnectionStatus connectionStatus() const override {
        return RobotConnectionStatus::unknown;
    }
    void sendCommand(const ApplicationCommand& appAction, std::optional<CommandArguments>,
                     StatusCallback status) override {
        KIT_ASSERT_ON_MAIN_QUEUE();
        // The command is copied because the caller's reference may be gone when the task runs; the
        // copy is handed back so the receiver can tell which command failed.
        post([appAction, status = std::move(status)] {
            if (status) {
                status(appAction, StatusCode(StatusCode::Case::cantConnectToAWS).dictionary());
            }
        });
    }
    // This request has no callback to fail, so it ends without an answer.
    void requestSystemStatus() override {}

    std::shared_ptr<SystemDataFromPWS> systemData() const override { return m_systemData; }
    std::shared_ptr<InternalPWSParamsData> internalPwsData() const override { return m_pws; }
    std::shared_ptr<InternalRobotParamsData> internalRobotData() const override { return m_robot; }
    std::shared_ptr<HistoryDataFromRobot> historyData() const override { return m_history; }
    // The holders are replaced, not emptied: a caller that kept one from before a reset still sees
    // the old data and must fetch the new one.
    void resetData() override {
        m_systemData = std::make_shared<SystemDataFromPWS>();
        m_pws = std::make_shared<InternalPWSParamsData>();
        m_robot = std::make_shared<InternalRobotParamsData>();
        m_history = std::make_shared<HistoryDataFromRobot>();
    }

  private:
    // The runtime is looked up at each post, so the task goes to the queue of the one in force at
    // that moment.
    static void post(platform::MainQueue::Task task) {
        platform::Runtime::current().mainQueue().post(std::move(task));
    }
    std::shared_ptr<SystemDataFromPWS> m_systemData = std::make_shared<SystemDataFromPWS>();
    std::shared_ptr<InternalPWSParamsData> m_pws = std::make_shared<InternalPWSParamsData>();
    std::shared_ptr<InternalRobotParamsData> m_robot = std::make_shared<InternalRobotParamsData>();
    std::shared_ptr<HistoryDataFromRobot> m_history = std::make_shared<HistoryDataFromRobot>();
};

}  // namespace

std::shared_ptr<CloudTransport> CloudTransport::makeDefault(platform::Runtime&) {
    return std::make_shared<NullCloudTransport>();
}

std::shared_ptr<CloudTransport> CloudTransport::current() {
    return platform::Runtime::current().layer<CloudTransport>();
}

}  // namespace quellarion
