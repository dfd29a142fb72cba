/*
 * Makes the phone a Bluetooth peripheral that publishes one service and sends command frames as
 * notifications to the one subscribed robot. sendCommand() feeds the command queue, which comes
 * back through sendFrame() when a command's turn arrives. Whether a frame can go depends on the
 * radio state, on m_published and on m_central, which the platform's delegate calls keep up to
 * date. A frame the platform has no room for waits in m_held until it is taken or one of these
 * changes drops it.
 */
#include "ble/BLERequestManager.h"

#include <utility>

#include "foundation/SDKLogger.h"
#include "platform/BleBackend.h"
#include "platform/BleService.h"
#include "platform/Runtime.h"
#include "platform/Timer.h"
#include "quellarion/QuellarionApp.h"

namespace quellarion {

namespace {

// Both sides are normalized, so two spellings of one identifier match; with no expected device
// nothing matches.
bool sameDevice(const std::optional<std::string>& expected, const std::string& identifier) {
    return expected && platform::normalizedUuid(*expected) == platform::normalizedUuid(identifier);
}

}  // namespace

// The wiring needs a shared pointer to the manager, which does not exist yet inside the
// constructor. The queue holds its sender weakly, so the two do not keep each other alive.
std::shared_ptr<BLERequestManager> BLERequestManager::make() {
    auto manager = std::make_shared<BLERequestManager>(ConstructionKey{});
    manager->m_queueManager->setSender(manager);
    // Setting the delegate posts the current state: a powered-on radio publishes then.
    manager->m_peripheralManager->setDelegate(manager);
    return manager;
}

// Needs a current Runtime with a BleBackend layer.
BLERequestManager::BLERequestManager(ConstructionKey)
    : m_queue(platform::Runtime::current().mainQueue()),
      m_queueManager(std::make_shared<BLEQueueManager>()),
      m_peripheralManager(
          platform::Runtime::current().layer<platform::BleBackend>()->makePeripheralManager()) {}

BLERequestManager::~BLERequestManager() {
    // The completion reaches its operation through a weak pointer, so it does no harm if the
    // command queue is gone by then.
    if (m_held) {
        // Posted: the command queue hears it on the main queue, after this object is gone.
        m_queue.post([done = std::move(m_held->done)] { done(SendResult::failed); });
        m_held.reset();
    }
    if (m_peripheralManager) {
        m_peripheralManager->removeAllServices();
    }
}

void BLERequestManager::setConnectedPeripheral(std::optional<std::string> identifier) {
    m_connectedPeripheral = std::move(identifier);
    // Passing no identifier also drops the subscriber. m_central is cleared before the held frame
    // reports, because a caller's callback may run inside that report and should see the new
    // state.
    if (m_central && !sameDevice(m_connectedPeripheral, m_central->identifier)) {
        m_central.reset();
        dropHeld(SendResult::notSubscribed);
    }
}

void BLERequestManager::sendCommand(const ApplicationCommand& appAction,
                                    std::optional<CommandArguments> args,
                                    BLEQueueManager::StatusCallback completion) {
    m_queueManager->add(OperationData{appAction, std::move(args)}, std::move(completion));
}

// When a command's first send is still held at its timeout, the resend arrives here and the old
// frame reports failed. That is the outcome its caller hears, even if the new frame is then
// accepted.
void BLERequestManager::sendFrame(const ApplicationCommand& command, const std::string& frame,
                                  SendCompletion done) {
    // Only one command runs at a time: a frame still held is stale now.
    dropHeld(SendResult::failed);
    if (!m_central) {
        KIT_LOG("Robot Disconnected");
        done(SendResult::notSubscribed);
        return;
    }
    std::vector<std::uint8_t> bytes(frame.begin(), frame.end());
    // A frame of exactly the limit still goes: with a limit of 180, 180 bytes pass and 181 report
    // tooLong.
    if (bytes.size() > m_central->maximumUpdateValueLength) {
        KIT_LOG("Frame too long for the link: " + command.getCommandName() + " (" +
                std::to_string(bytes.size()) + " bytes, at most " +
                std::to_string(m_central->maximumUpdateValueLength) + ")");
        done(SendResult::tooLong);
        return;
    }
    // Reported as failed, so the command queue tries again after its timeout, when the radio may
    // be ready.
    if (m_peripheralManager->state() != platform::BleManagerState::poweredOn || !m_published) {
        KIT_LOG("Bluetooth not ready, not sent: " + command.getCommandName());
        done(SendResult::failed);
        return;
    }
    // The bytes are passed without being moved, since a refused frame is kept whole below. Its
    // completion stays unreported while the operation's timeout keeps running.
    if (updateValue(bytes)) {
        done(SendResult::accepted);
        return;
    }
    // The transmit queue is full: sent again when the platform has room.
    m_held = HeldFrame{command.getCommandName(), std::move(bytes), std::move(done)};
}

bool BLERequestManager::updateValue(const std::vector<std::uint8_t>& bytes) {
    if (!m_central || !m_centralComunicationCharecteristic) {
        return false;
    }
    // The one-entry list of the subscribed robot, made again only when it changed.
    if (m_sendTo.size() != 1 || m_sendTo.front() != *m_central) {
        m_sendTo.assign(1, *m_central);
    }
    const bool taken = m_peripheralManager->updateValue(
        bytes, m_centralComunicationCharecteristic->uuid, m_sendTo);
    if (taken) {
        KIT_LOG("Sending Time: " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   platform::Runtime::current().clock().now().time_since_epoch())
                                   .count()));
    }
    return taken;
}

void BLERequestManager::dropHeld(SendResult result) {
    if (!m_held) {
        return;
    }
    // Taken out before its completion runs, so a call that comes back here finds nothing held and
    // cannot report it twice.
    auto held = std::exchange(m_held, std::nullopt);
    held->done(result);
}

void BLERequestManager::peripheralManagerDidUpdateState(platform::BleManagerState state) {
    if (state == platform::BleManagerState::poweredOn) {
        // A second powered-on report publishes no second copy.
        if (!m_published) {
            // Also the way back after a failed publication or a removal, as both leave m_published
            // false.
            createSerialPortPeripheralServices();
        }
        return;
    }
    // The radio left powered on: the links are gone; start clean at the next powered on.
    if (m_published) {
        m_peripheralManager->removeAllServices();
        m_published = false;
    }
    // A robot has to subscribe again after the radio returns; the old central is not reused.
    m_central.reset();
    dropHeld(SendResult::failed);
}

void BLERequestManager::createSerialPortPeripheralServices() {
    platform::BleCharacteristic characteristic;
    characteristic.uuid = kCharacteristicUuid;
    characteristic.properties = platform::BleCharacteristic::notify;
    // Read at each publication, so a changed setting takes effect when the service is next
    // published, for instance by publishAgain().
    if (QuellarionApp::settings().encryptedSubscriptions) {
        characteristic.properties |= platform::BleCharacteristic::notifyEncryptionRequired;
    }
    characteristic.permissions = platform::BleCharacteristic::readable;
    // Kept because sending and the subscription check both use its uuid.
    m_centralComunicationCharecteristic = characteristic;
    platform::BleService service;
    service.uuid = kServiceUuid;
    service.primary = true;
    service.characteristics = {characteristic};
    m_peripheralManager->addService(service);
    // Set on the request, not on the platform's confirmation; peripheralManagerDidAddService()
    // takes it back on an error.
    m_published = true;
}

void BLERequestManager::peripheralManagerDidAddService(
    const std::string& serviceUuid, const std::optional<platform::BleError>& error) {
    // Just the reported uuid is normalized, so kServiceUuid must already be in normalized form.
    if (error && platform::normalizedUuid(serviceUuid) == kServiceUuid) {
        KIT_LOG("Publishing the phone's service failed: " + error->description);
        m_published = false;
    }
}

void BLERequestManager::peripheralManagerDidSubscribe(const platform::BleCentral& central,
                                                      const std::string& characteristicUuid) {
    // The published uuid is compared as it stands, so kCharacteristicUuid must be in normalized
    // form too. With nothing published yet, the subscription is ignored.
    if (!m_centralComunicationCharecteristic ||
        platform::normalizedUuid(characteristicUuid) != m_centralComunicationCharecteristic->uuid) {
        return;
    }
    // setConnectedPeripheral() has to run before the robot subscribes: a refused subscription is
    // not remembered, and frames go out just after a new one.
    if (!sameDevice(m_connectedPeripheral, central.identifier)) {
        KIT_LOG("Subscription refused: not the connected robot");
        return;
    }
    // A repeated subscription replaces the stored central, and with it the length limit that
    // sendFrame() checks.
    m_central = central;
    KIT_LOG("Robot Subscribed and Connected");
    // Called last, so that the observer finds the subscriber in place and may queue commands at
    // once.
    if (m_subscriptionObserver) {
        m_subscriptionObserver();
    }
}

void BLERequestManager::peripheralManagerDidUnsubscribe(const platform::BleCentral& central,
                                                        const std::string& /*characteristicUuid*/) {
    // Another device leaving must not cut off the current robot or drop its frame.
    if (!m_central || platform::normalizedUuid(m_central->identifier) !=
                          platform::normalizedUuid(central.identifier)) {
        return;
    }
    m_central.reset();
    dropHeld(SendResult::notSubscribed);
    KIT_LOG("Robot Disconnected");
}

void BLERequestManager::peripheralManagerIsReadyToUpdateSubscribers() {
    if (!m_held) {
        return;
    }
    // If the platform refuses again, the frame stays held for the next call.
    if (updateValue(m_held->bytes)) {
        auto held = std::exchange(m_held, std::nullopt);
        held->done(SendResult::accepted);
    }
}

// Unlike a radio loss this reports notSubscribed, but the command queue treats both as notSent and
// retries.
void BLERequestManager::removeAllServices() {
    m_peripheralManager->removeAllServices();
    m_published = false;
    m_central.reset();
    dropHeld(SendResult::notSubscribed);
}

void BLERequestManager::publishAgain() {
    removeAllServices();
    // With the radio off nothing is published here; the next powered-on report does it, because
    // removeAllServices() has cleared m_published.
    if (m_peripheralManager->state() == platform::BleManagerState::poweredOn) {
        createSerialPortPeripheralServices();
    }
}

}  // namespace quellarion
