#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "account/RobotServerModel.h"
#include "foundation/HostCallback.h"
#include "foundation/QuellarionResponse.h"
#include "foundation/SDKLogger.h"
#include "foundation/StatusCode.h"
#include "model/enums/ConectivityType.h"
#include "model/features/PWSFeatures.h"
#include "model/features/RobotFeatures.h"
#include "model/holders/BLEScannedRobotModel.h"
#include "platform/AppLifecycle.h"
#include "platform/Reachability.h"
#include "platform/Timer.h"
#include "protocol/session/QuellarionDataProtocol.h"
#include "quellarion/QuellarionRobotController.h"

namespace quellarion {

// The robot controller's state and steps, one per runtime, on the main queue.
// Created on first use of shared() (by the host or by any layer that needs the
// controller); the public QuellarionRobotController and the layers installed
// for the lower subsystems reach it there. It is the transports' data delegate.
//
// Host completions run exactly once: a connection's completion is kept in one
// slot until its answer (or its replacement, or the end of the session) takes
// it out; the features fetch may report twice, the host hears the first.
class QUELLARION_NO_EXPORT QuellarionRobotControllerCore final
    : public QuellarionDataProtocol,
      public std::enable_shared_from_this<QuellarionRobotControllerCore> {
  public:
    using ConnectCompletion = QuellarionRobotController::ConnectCompletion;
    using DisconnectCompletion = QuellarionRobotController::DisconnectCompletion;
    using StatusCallback = QuellarionRobotController::StatusCallback;
    // (fetched, status); may run twice for one fetch (cache, then server).
    using FeaturesCompletion = std::function<void(bool, std::optional<StatusCode>)>;
    // The transport switch's completion (success, status).
    using SwitchCompletion = std::function<void(bool, std::optional<StatusDictionary>)>;
    // How the controller switches the transport; the kit's transport switch
    // installs its own. The default fails once with -88.
    using SwitchConnectivity =
        std::function<void(RobotConnectivityType type, SwitchCompletion completion)>;

    // Hosts match this text: the same on every system ("AppDelegate": where configure() runs).
    static constexpr const char* kNotConfigured =
        "Quellarion SDK is not configure properly please run 'QuellarionApp.configure()' in "
        "AppDelegate";

    // The runtime's controller, created (and started) on first use.
    static std::shared_ptr<QuellarionRobotControllerCore> shared();
    // The runtime's controller when it exists.
    static std::shared_ptr<QuellarionRobotControllerCore> existing();

    QuellarionRobotControllerCore();
    // Fails the completion still owed.
    ~QuellarionRobotControllerCore() override;

    // Runs a host callback: one that throws is logged and goes no further.
    template <class F>
    static void callHost(F&& f) {
        detail::callHost(std::forward<F>(f));
    }

    // --- facade (main queue)
    void setDelegate(std::weak_ptr<QuellarionRobotControllerProtocol> delegate);
    // The host's delegate, reached only through its guard.
    const detail::GuardedHost<QuellarionRobotControllerProtocol>& delegate() const {
        return m_delegate;
    }
    // The gate every call passes first: none when the call may go ahead.
    static std::optional<StatusCode> validateConnection(bool needRobotConnected);
    RobotConnectionStatus getConnectionStatus();
    void willEnterForeground();
    void systemStatusBLECalls();
    void systemStatusAWSCalls();
    bool isReachable() const { return m_isReachable; }

    // --- commands
    void sendCommand(AppCommand appAction, const std::optional<ValueList>& args,
                     StatusCallback status);
    void sendOneTimeBLECommand(AppCommand appAction, const std::optional<ValueList>& args,
                               StatusCallback status);
    void setSwitchConnectivity(SwitchConnectivity switcher) { m_switch = std::move(switcher); }

    // --- connection
    void connectToRobot(const std::optional<std::string>& selectedPeripheralStringUUID,
                        ConnectCompletion completion);
    void disconnectFromRobot(DisconnectCompletion completion);
    void resetDataAfterDisconnection();

    // --- features, details, user
    void notifyUserUpdate();
    static void updateRobotDetailsIfNeeded();
    static std::shared_ptr<RobotServerModel> getSelectedModelFromLocal();
    static void removeRobotDetails();
    // The selected robot's details (loaded from the store on first use).
    static std::shared_ptr<RobotServerModel> selectedRobotServerModel();
    static void setSelectedRobotServerModel(std::shared_ptr<RobotServerModel> model);
    const std::shared_ptr<RobotFeatures>& robotFeatures() const { return m_robotFeatures; }
    const std::shared_ptr<PWSFeatures>& pwsFeatures() const { return m_pwsFeatures; }

    // --- session registry
    ValueMap getRobotInternalData();

    // --- flags the transports read and write
    bool needToResetData() const { return m_needToResetData; }
    void setNeedToResetData(bool value) { m_needToResetData = value; }
    bool needToAskForAWSStatus() const { return m_needToAskForAWSStatus; }
    bool didFetchFeaturesInSession() const { return m_didFetchFeaturesInSession; }

    // --- QuellarionDataProtocol
    void systemChangeData(const ResponseData& data) override;
    void pwsFeaturesSupport(const PWSFeatureSupportList& data) override;
    void observeCommandsAcknolageWithData(AppCommand appCommnad, const ResponseData& data,
                                          const StatusDictionary& status) override;
    void syncBLEHistoryDataToServer(const std::shared_ptr<HistoryDataFromRobot>& data) override;
    void connectionStatusChange(RobotConnectionStatus status) override;
    void NotifyHistoryDataIsReady() override;

  private:
    void start();
    void setReachability();
    void fetchRobotFeatures(const std::optional<std::string>& serialNumber,
                            FeaturesCompletion completion);
    void featuresReplied(const std::string& serialNumber, const FeaturesCompletion& completion,
                         const QuellarionResponse<ValueMap>& response);
    void setRobotFeatures(std::shared_ptr<RobotFeatures> features);
    void setPwsFeatures(std::shared_ptr<PWSFeatures> features);
    void sendToTransport(AppCommand appAction, const std::optional<ValueList>& args,
                         StatusCallback status);
    // The continuation of a connection's features fetch: the host hears the
    // first run, once, while the attempt is still the one waiting.
    FeaturesCompletion fetchFeaturesAfterConnectionBlock(
        std::uint64_t attempt, bool isConnect, std::optional<StatusDictionary> status,
        std::shared_ptr<BLEScannedRobotModel> model, bool overBluetooth);
    void bluetoothConnected(std::uint64_t attempt, bool success,
                            std::optional<StatusDictionary> status,
                            std::shared_ptr<BLEScannedRobotModel> model);
    void cloudConnected(std::uint64_t attempt, bool success, std::optional<StatusDictionary> status,
                        std::shared_ptr<BLEScannedRobotModel> model);
    void setBLEConnection();
    // Runs `then` once the power supply has subscribed to the phone's service
    // (frames sent before are lost and cost their command's timeout): at its
    // subscription report, or after the Bluetooth manager's bound at the
    // latest; at once when it listens already. A newer call replaces a waiting one.
    void whenBluetoothLinkReady(std::function<void()> then);
    // Takes the waiting connection's completion (when it is `attempt`'s) and calls it.
    void finishConnect(std::uint64_t attempt, bool success, std::optional<StatusDictionary> status,
                       std::optional<ValueMap> robot);
    // Fails the connection still waiting, with -95 and the reason.
    void failPendingConnect(const std::string& reason);
    void disconnected(bool overBluetooth, const std::string& failLabel,
                      DisconnectCompletion completion, bool success,
                      std::optional<StatusDictionary> status);
    static bool transportIsBluetooth();

    detail::GuardedHost<QuellarionRobotControllerProtocol> m_delegate;
    std::shared_ptr<platform::Reachability> m_reachability;
    bool m_isReachable = true;
    std::shared_ptr<RobotFeatures> m_robotFeatures;
    std::shared_ptr<PWSFeatures> m_pwsFeatures;
    bool m_didFetchFeaturesInSession = false;
    bool m_needToAskForAWSStatus = true;
    bool m_needToResetData = true;
    platform::AppLifecycle::Token m_foregroundToken;
    SwitchConnectivity m_switch;
    std::uint64_t m_linkReadyGeneration = 0;

    // The connection waiting for its answer, and the count of attempts.
    ConnectCompletion m_pendingConnect;
    std::uint64_t m_connectAttempt = 0;
};

}  // namespace quellarion
