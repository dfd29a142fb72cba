#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ble/BLEScannerUtiles.h"
#include "model/link/BLELinkState.h"
#include "platform/BleCentralDelegate.h"
#include "platform/BlePeripheralDelegate.h"
#include "platform/MainQueue.h"
#include "platform/Timer.h"
#include "protocol/session/ResponseManagerProtocol.h"
#include "quellarion/RobotConnection.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

class BLERequestManager;
class BLEResponseManager;
class BLEScannedRobotModel;
class QuellarionDataProtocol;
class RobotServerModel;

namespace platform {
class BleCentralManager;
class Runtime;
}  // namespace platform

// The phone's Bluetooth central for the link to the robot's power supply, one
// per runtime (shared()). One connection attempt: a fresh GATT server and
// command queue (BLERequestManager) and a fresh response manager, a scan for
// the robot's service, the connection to the one peripheral asked for, the
// subscription to its first characteristic and a 5 s signal-strength poll.
// It also keeps the selected robot ("kSelectedServerModel", "kSelectedUUID")
// and switches the motor unit on the maker's server.
//
// Main queue only. Central events arrive through the central's shared event
// dispatcher (the scanner listens there too; nobody replaces a delegate).
//
// Completions: every attempt of startConnectionProcess() ends with exactly one
// call of its completion, posted to the main queue: (true, "1", the robot's
// model) once the platform reports the connection and the power supply has
// subscribed to the phone's characteristic (commands reach it only then), or
// (false, status, none): -98 bad identifier or robot not found within 25 s,
// -101 Bluetooth powered off for 25 s, -95 the platform failed to connect
// (also for an attempt replaced by a newer one, and for a link that ended
// before the power supply subscribed). A power supply that has not subscribed
// kSubscriptionWait after the connection gets the phone's service published
// once more (a stack may have passed it over for a device that subscribed
// first); one that has still not subscribed kSubscriptionWait later fails the
// attempt with -95 kNotSubscribed and its link is ended (the controller hears
// connect, then disconnect). Each stopConnection() completion runs once: (true,
// "1") on the disconnection, (false, -89) with no peripheral or a disconnection
// with an error. A callback is taken out of its field before it is called, so
// no later event calls it again.
//
// Data path: sendCommand() queues a command on the attempt's command queue;
// every notification of the power supply goes to the response manager; each
// parsed answer goes up to the controller (dataDelegate) or the host's
// delegate (observeDataResponse). The manager is the runtime's BLELinkState:
// it keeps the settings of the last LED, single-day weekly, delay and
// quick-mode command handed over, for their acknowledgements.
class QuellarionBLEManager final : public platform::BleCentralDelegate,
                                   public platform::BlePeripheralDelegate,
                                   public ResponseManagerProtocol,
                                   public BLELinkState,
                                   public std::enable_shared_from_this<QuellarionBLEManager> {
  public:
    static constexpr const char* kServiceUuid = "FD5ABBA0-3935-11E5-85A6-0002A5D5C51B";
    static constexpr const char* kSelectedServerModel = "kSelectedServerModel";
    static constexpr const char* kSelectedUUID = "kSelectedUUID";

    // How long a connected power supply is given to subscribe, before the
    // phone's service is published again and once more after that.
    static constexpr std::chrono::seconds kSubscriptionWait{5};
    // The text of the -95 of an attempt whose power supply never subscribed.
    static constexpr const char* kNotSubscribed =
        "the robot did not subscribe to the phone's service";

    using StartConnectionBlock = std::function<void(bool success, std::optional<StatusDictionary>,
                                                    std::shared_ptr<BLEScannedRobotModel>)>;
    using DisconnectBlock = std::function<void(bool success, std::optional<StatusDictionary>)>;
    // How a command's frame went: BLEQueueManager::StatusCallback, the same type
    // spelled out so that this header does without the queue's.
    using CommandStatusCallback =
        std::function<void(const ApplicationCommand& sent, const StatusDictionary& status)>;
    // (switched on the server, the robot with its fresh details, status).
    using SwitchCompletion = std::function<void(bool success, std::shared_ptr<BLEScannedRobotModel>,
                                                std::optional<StatusDictionary>)>;

    // The runtime's layer: made on first use, registered with the central's dispatcher.
    static std::shared_ptr<QuellarionBLEManager> makeDefault(platform::Runtime& rt);
    // The manager of the runtime in force.
    static std::shared_ptr<QuellarionBLEManager> shared();

    struct ConstructionKey {
      private:
        friend class QuellarionBLEManager;
        ConstructionKey() = default;
    };
    explicit QuellarionBLEManager(ConstructionKey);
    ~QuellarionBLEManager() override;
    QuellarionBLEManager(const QuellarionBLEManager&) = delete;
    QuellarionBLEManager& operator=(const QuellarionBLEManager&) = delete;

    // Connection.
    void startConnectionProcess(const std::optional<std::string>& robotId,
                                StartConnectionBlock completion);
    void stopConnection(DisconnectBlock completion);

    // Queues the command on the current attempt's queue; `status` hears once
    // how its frame went. Before any attempt the command is dropped unheard.
    void sendCommand(const ApplicationCommand& appAction, std::optional<CommandArguments> args,
                     CommandStatusCallback status);

    // True while the connected power supply is subscribed to the phone's service.
    bool powerSupplyListens() const;
    // Runs `then` once the power supply can hear commands: inside this call
    // when it is subscribed already or no power supply is connected; else,
    // posted to the main queue, at its subscription report, at the end of the
    // link or after kSubscriptionWait, whichever comes first. Runs it once.
    void whenPowerSupplyListens(std::function<void()> then);

    // ResponseManagerProtocol.
    void observeDataResponse(const ApplicationCommand& appCpmmand, const ResponseData& data,
                             const StatusCode& status) override;
    void connectivityChanged() override;

    // BLELinkState.
    std::optional<LedModel> takeTempLedModel() override {
        return std::exchange(m_tempLedModel, std::nullopt);
    }
    std::shared_ptr<WeeklyModel> takeTempWeeklyModel() override {
        return std::exchange(m_tempWeeklyModel, nullptr);
    }
    std::optional<DelayModel> takeTempDelayModel() override {
        return std::exchange(m_tempDelayModel, std::nullopt);
    }
    std::optional<QuickModeFeatureModel> tempQuickModesModel() const override {
        return m_tempQuickModesModel;
    }

    // Selected robot.
    void saveToLocalSelectedRobotModel(const BLEScannedRobotModel& scannedModel);
    // The stored selection, read afresh from the defaults store.
    static std::shared_ptr<RobotServerModel> getSelectedModelFromLocal();
    // Sets selectedBLEScannedModel from the stored selection (nothing without one).
    void createBLERobotModel(const std::string& name,
                             const std::shared_ptr<platform::BlePeripheral>& peripheral, int rssi,
                             const BLEScannerUtiles::NameAndType& nameAndType);
    // True when the model's motor unit differs from the stored selection's and
    // the model's details say it is free (exactly "Y").
    bool checkMotorUnitSwitched(const BLEScannedRobotModel& model) const;

    // Motor-unit switch on the maker's server. Serials are the decoded serials
    // of the name rules; every form value is percent-encoded. Each completion
    // runs once, on the main queue.
    void checkMotorUnitIsFree(const std::string& serialNumber, const std::string& motorUnitSerial,
                              std::function<void(bool)> completion);
    void switchMU(const std::string& robotSerial, const std::string& motorUnitSerial,
                  bool checkIfUnitFreeNeeded, SwitchCompletion completion);
    void switchMUProccess(const std::string& robotSerial, const std::string& motorUnitSerial,
                          SwitchCompletion completion);
    // Declared for the platform's own check; true unless powered on.
    bool isBLEIsOFF() const;

    // State read by the controller and the scanner.
    const std::shared_ptr<platform::BleCentralManager>& centralManager() const {
        return m_centralManager;
    }
    const std::shared_ptr<BLERequestManager>& requestManager() const { return m_requestManager; }
    const std::shared_ptr<BLEResponseManager>& responseManager() const { return m_responseManager; }
    bool isConnected() const { return m_isConnected; }
    bool connectFromScanner() const { return m_connectFromScanner; }
    const std::shared_ptr<BLEScannedRobotModel>& selectedBLEScannedModel() const {
        return m_selectedBLEScannedModel;
    }
    const std::shared_ptr<platform::BlePeripheral>& selectedPeripheral() const {
        return m_selectedPeripheral;
    }
    // The robot controller, told of every change of the link; held weakly.
    std::weak_ptr<QuellarionDataProtocol> dataDelegate;
    // The scanner's last non-empty result list.
    std::vector<std::shared_ptr<BLEScannedRobotModel>> peripheralScannedArray;

    // BleCentralDelegate.
    void centralManagerDidUpdateState(platform::BleManagerState state) override;
    void centralManagerDidDiscover(const std::shared_ptr<platform::BlePeripheral>& peripheral,
                                   const platform::BleAdvertisement& advertisement,
                                   int rssi) override;
    void centralManagerDidConnect(
        const std::shared_ptr<platform::BlePeripheral>& peripheral) override;
    void centralManagerDidFailToConnect(const std::shared_ptr<platform::BlePeripheral>& peripheral,
                                        const std::optional<platform::BleError>& error) override;
    void centralManagerDidDisconnect(const std::shared_ptr<platform::BlePeripheral>& peripheral,
                                     const std::optional<platform::BleError>& error) override;

    // BlePeripheralDelegate.
    void peripheralDidDiscoverServices(platform::BlePeripheral& peripheral,
                                       const std::optional<platform::BleError>& error) override;
    void peripheralDidDiscoverCharacteristics(
        platform::BlePeripheral& peripheral, const std::string& serviceUuid,
        const std::optional<platform::BleError>& error) override;
    void peripheralDidReadRSSI(platform::BlePeripheral& peripheral, int rssi,
                               const std::optional<platform::BleError>& error) override;
    void peripheralDidUpdateValue(platform::BlePeripheral& peripheral,
                                  const std::string& characteristicUuid,
                                  const std::optional<std::vector<std::uint8_t>>& value,
                                  const std::optional<platform::BleError>& error) override;

    // The last signal strength read (the host hears it too).
    std::optional<int> lastRssi() const { return m_lastRssi; }

  private:
    using RobotActiveBlock =
        std::function<void(bool found, std::shared_ptr<platform::BlePeripheral>)>;

    void initilizeManagers();
    void statusStep(const ApplicationCommand& command, const StatusDictionary& status);
    void tryToConnect();
    void checkRobotState(RobotActiveBlock completion);
    void searchTimeOutAction();
    void getRSSI();
    // Ends the search once: the connect step.
    void endSearch(bool found, std::shared_ptr<platform::BlePeripheral> peripheral);
    void connectStep(bool found, std::shared_ptr<platform::BlePeripheral> peripheral);
    // The attempt's one outcome; later calls do nothing.
    void finishAttempt(bool success, std::optional<StatusDictionary> status,
                       std::shared_ptr<BLEScannedRobotModel> model);
    void reportConnectionStatus(RobotConnectionStatus status);
    // The attempt's link is up: it succeeds once the power supply subscribes.
    void awaitSubscription();
    void powerSupplySubscribed();
    void subscriptionWaitEnded();
    // The link ended (or the radio went off): an attempt still waiting for
    // the subscription fails, and whoever waits to send goes on.
    void linkEnded(const std::string& reason);
    void releaseListeners();
    void scannerSwitchResult(bool success, std::shared_ptr<BLEScannedRobotModel> model);
    void directSwitchResult(bool success, std::shared_ptr<BLEScannedRobotModel> model);
    bool isSelectedPeripheral(const std::shared_ptr<platform::BlePeripheral>& peripheral) const;

    platform::MainQueue& m_queue;
    std::shared_ptr<platform::BleCentralManager> m_centralManager;
    std::shared_ptr<BLERequestManager> m_requestManager;
    std::shared_ptr<BLEResponseManager> m_responseManager;
    bool m_connectFromScanner = false;
    std::shared_ptr<platform::BlePeripheral> m_selectedPeripheral;
    std::shared_ptr<BLEScannedRobotModel> m_selectedBLEScannedModel;
    std::optional<std::string> m_selectedBLEUUID;
    StartConnectionBlock m_startConnectionBlock;
    RobotActiveBlock m_isRobotActiveBlock;
    DisconnectBlock m_disconnectRobotBlock;
    platform::Timer m_searchTimeOut;
    platform::Timer m_bleInitializationTimer;
    platform::Timer m_rssiTimer;
    platform::Timer m_subscriptionWait;
    bool m_publishedAgain = false;
    // Who waits for the power supply to listen: each with its own bound.
    struct Listener {
        std::function<void()> then;
        platform::MainQueue::TimerId bound = 0;
    };
    std::map<std::uint64_t, Listener> m_listeners;
    std::uint64_t m_nextListener = 0;
    bool m_isConnected = false;
    bool m_didFindRobot = false;
    bool m_isTryingToConnect = false;
    std::int64_t m_packetCounter = 0;
    std::optional<LedModel> m_tempLedModel;
    std::shared_ptr<WeeklyModel> m_tempWeeklyModel;
    std::optional<DelayModel> m_tempDelayModel;
    std::optional<QuickModeFeatureModel> m_tempQuickModesModel;
    std::optional<int> m_lastRssi;
    // Counts attempts: a server answer for an earlier attempt changes nothing.
    std::uint64_t m_attempt = 0;
};

}  // namespace quellarion
