#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ble/BLEFrameSender.h"
#include "ble/BLEQueueManager.h"
#include "platform/BleCentral.h"
#include "platform/BleCharacteristic.h"
#include "platform/BlePeripheralManager.h"
#include "platform/BlePeripheralManagerDelegate.h"
#include "platform/MainQueue.h"

namespace quellarion {

// The phone's own GATT service on one Bluetooth connection, and the command
// queue of that connection. The power supply subscribes to the service's one
// notifying characteristic; every command the queue releases goes to it as
// one text notification (TextFrame).
//
// Safety: only the power supply the phone is connected to as central
// (setConnectedPeripheral()) may subscribe; the frames carry the Wi-Fi
// credentials, so no other device is ever sent one. A frame never reaches a
// log line.
//
// Sending (BLEFrameSender): a frame is reported accepted only once the
// platform has taken it. A frame that does not fit in one notification of the
// subscriber's link is refused (tooLong), never cut. When the platform's
// transmit queue is full the frame is held and sent again when the platform
// reports room; a newer frame, an unsubscription or the end of this object
// drops a held frame (failed / notSubscribed). With nobody subscribed nothing
// is sent (notSubscribed), and the command's caller hears -94.
//
// Lives on the main queue; made with make() and owned by a std::shared_ptr
// (the platform holds it weakly as the peripheral manager's delegate). The
// service is published at the first powered-on report, once; it is withdrawn
// when the radio leaves powered on (published again at the next powered on)
// and when this object ends. With the setting encryptedSubscriptions
// (QuellarionSettings, read at each publication) the characteristic asks for
// an encrypted link before a device may subscribe.
class BLERequestManager final : public BLEFrameSender,
                                public platform::BlePeripheralManagerDelegate,
                                public std::enable_shared_from_this<BLERequestManager> {
  public:
    static constexpr const char* kServiceUuid = "FD5ABBA0-3935-11E5-85A6-0002A5D5C51B";
    static constexpr const char* kCharacteristicUuid = "FD5ABBA1-3935-11E5-85A6-0002A5D5C51B";

    // A new manager with its own peripheral manager of the runtime's Bluetooth
    // backend and a new command queue; nothing is published yet.
    static std::shared_ptr<BLERequestManager> make();

    struct ConstructionKey {
      private:
        friend class BLERequestManager;
        ConstructionKey() = default;
    };
    explicit BLERequestManager(ConstructionKey);
    ~BLERequestManager() override;
    BLERequestManager(const BLERequestManager&) = delete;
    BLERequestManager& operator=(const BLERequestManager&) = delete;

    // The identifier of the power supply the phone is connected to (none:
    // nobody may subscribe). A subscribed device with another identifier is
    // then forgotten: nothing is sent to it.
    void setConnectedPeripheral(std::optional<std::string> identifier);
    const std::optional<std::string>& connectedPeripheral() const { return m_connectedPeripheral; }

    // Queues the command; `completion` hears once how its frame went (see
    // BLEOperation): "1" when the platform took it, -94 otherwise.
    void sendCommand(const ApplicationCommand& appAction, std::optional<CommandArguments> args,
                     BLEQueueManager::StatusCallback completion);

    // BLEFrameSender.
    void sendFrame(const ApplicationCommand& command, const std::string& frame,
                   SendCompletion done) override;

    // BlePeripheralManagerDelegate.
    void peripheralManagerDidUpdateState(platform::BleManagerState state) override;
    void peripheralManagerDidAddService(const std::string& serviceUuid,
                                        const std::optional<platform::BleError>& error) override;
    void peripheralManagerDidSubscribe(const platform::BleCentral& central,
                                       const std::string& characteristicUuid) override;
    void peripheralManagerDidUnsubscribe(const platform::BleCentral& central,
                                         const std::string& characteristicUuid) override;
    void peripheralManagerIsReadyToUpdateSubscribers() override;

    // Withdraws the service (the subscription ends with it).
    void removeAllServices();
    // Withdraws the service and publishes it once more (when powered on; else
    // at the next powered on): the platform then asks afresh about every
    // device that subscribes, also one it passed over before.
    void publishAgain();
    // Called, on the main queue, each time the connected power supply
    // subscribes; replaces the observer set before.
    void setSubscriptionObserver(std::function<void()> observer) {
        m_subscriptionObserver = std::move(observer);
    }

    const std::shared_ptr<BLEQueueManager>& operationQueueManager() const { return m_queueManager; }
    const std::shared_ptr<platform::BlePeripheralManager>& peripheralManager() const {
        return m_peripheralManager;
    }
    // The subscribed power supply.
    const std::optional<platform::BleCentral>& central() const { return m_central; }
    bool isRemoteCentralSubscribedToOurCharecteristic() const { return m_central.has_value(); }
    bool isPublished() const { return m_published; }

  private:
    struct HeldFrame {
        std::string commandName;
        std::vector<std::uint8_t> bytes;
        SendCompletion done;
    };
    void createSerialPortPeripheralServices();
    // Hands the bytes to the platform; true when it took them.
    bool updateValue(const std::vector<std::uint8_t>& bytes);
    void dropHeld(SendResult result);

    platform::MainQueue& m_queue;
    std::shared_ptr<BLEQueueManager> m_queueManager;
    std::shared_ptr<platform::BlePeripheralManager> m_peripheralManager;
    std::optional<platform::BleCharacteristic> m_centralComunicationCharecteristic;
    std::optional<platform::BleCentral> m_central;
    std::vector<platform::BleCentral> m_sendTo;  // updateValue()'s list: m_central
    std::optional<std::string> m_connectedPeripheral;
    std::optional<HeldFrame> m_held;
    std::function<void()> m_subscriptionObserver;
    bool m_published = false;
};

}  // namespace quellarion
