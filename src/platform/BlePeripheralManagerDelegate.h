#pragma once

#include <optional>
#include <string>

#include "platform/BleCentral.h"
#include "platform/BleError.h"
#include "platform/BleManagerState.h"

namespace quellarion::platform {

// The reports of the phone's own GATT service (its peripheral role). Every
// report runs on the main queue, never inside the caller's stack; a report
// whose delegate is gone is dropped. Every operation has an empty default.
class BlePeripheralManagerDelegate {
  public:
    virtual ~BlePeripheralManagerDelegate() = default;

    virtual void peripheralManagerDidUpdateState(BleManagerState /*state*/) {}
    virtual void peripheralManagerDidAddService(const std::string& /*serviceUuid*/,
                                                const std::optional<BleError>& /*error*/) {}
    // A remote device subscribed to a characteristic: who it is and the largest
    // value it can be sent in one notification.
    virtual void peripheralManagerDidSubscribe(const BleCentral& /*central*/,
                                               const std::string& /*characteristicUuid*/) {}
    virtual void peripheralManagerDidUnsubscribe(const BleCentral& /*central*/,
                                                 const std::string& /*characteristicUuid*/) {}
    // After updateValue() returned false because the transmit queue was full:
    // there is room again.
    virtual void peripheralManagerIsReadyToUpdateSubscribers() {}
};

}  // namespace quellarion::platform
