#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/BleCentral.h"
#include "platform/BleManagerState.h"
#include "platform/BlePeripheralManagerDelegate.h"
#include "platform/BleService.h"

namespace quellarion::platform {

// The phone's peripheral role: a GATT service of its own that a connected
// device can subscribe to. One object per user (BleBackend::makePeripheralManager());
// the state is reported to the delegate after creation and on every change.
//
// Threading: call on the main queue; reports are posted to the main queue.
class BlePeripheralManager {
  public:
    virtual ~BlePeripheralManager() = default;

    virtual BleManagerState state() const = 0;
    // Held weakly. Setting it posts the current state to the new delegate.
    virtual void setDelegate(std::weak_ptr<BlePeripheralManagerDelegate> delegate) = 0;

    // Publishes a service (reported by didAddService, with an error when the
    // radio is not powered on). Adding a service that is published already
    // publishes it again.
    virtual void addService(const BleService& service) = 0;
    // Withdraws every service of this manager; the subscriptions to them end
    // without an unsubscribe report.
    virtual void removeAllServices() = 0;

    // Sends value as one notification of the characteristic to the listed
    // subscribers (to every subscriber when the list is empty). Returns false,
    // and sends nothing, when the platform cannot take it: not powered on, the
    // characteristic not published, the value longer than a target's
    // maximumUpdateValueLength, or the transmit queue full; after a full queue,
    // peripheralManagerIsReadyToUpdateSubscribers() reports room again.
    // Listed devices that are not subscribed are skipped.
    virtual bool updateValue(const std::vector<std::uint8_t>& value,
                             const std::string& characteristicUuid,
                             const std::vector<BleCentral>& centrals) = 0;

    // The devices subscribed to the characteristic now.
    virtual std::vector<BleCentral> subscribedCentrals(
        const std::string& characteristicUuid) const = 0;
};

}  // namespace quellarion::platform
