#pragma once

#include <memory>
#include <optional>

#include "platform/BleAdvertisement.h"
#include "platform/BleError.h"
#include "platform/BleManagerState.h"

namespace quellarion::platform {

class BlePeripheral;

// The reports of the phone's central role. Every user (the connection, the
// scanner) registers its own delegate with the central's
// BleCentralEventDispatcher and receives every report; nobody replaces another
// user's delegate. Reports run on the main queue, never inside the caller's
// stack. Every operation has an empty default.
class BleCentralDelegate {
  public:
    virtual ~BleCentralDelegate() = default;

    virtual void centralManagerDidUpdateState(BleManagerState /*state*/) {}
    // One advertisement: the peripheral (its name() is the GAP name), what the
    // advertisement carried (the local name) and the signal strength in dBm.
    virtual void centralManagerDidDiscover(const std::shared_ptr<BlePeripheral>& /*peripheral*/,
                                           const BleAdvertisement& /*advertisement*/,
                                           int /*rssi*/) {}
    virtual void centralManagerDidConnect(const std::shared_ptr<BlePeripheral>& /*peripheral*/) {}
    virtual void centralManagerDidFailToConnect(
        const std::shared_ptr<BlePeripheral>& /*peripheral*/,
        const std::optional<BleError>& /*error*/) {}
    // The link ended: without an error when the phone cancelled it.
    virtual void centralManagerDidDisconnect(const std::shared_ptr<BlePeripheral>& /*peripheral*/,
                                             const std::optional<BleError>& /*error*/) {}
};

}  // namespace quellarion::platform
