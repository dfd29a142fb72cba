#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BlePeripheralDelegate.h"
#include "platform/BleService.h"

namespace quellarion::platform {

// A remote peripheral as the phone's central sees it. The central manager hands
// out one object per device (discovery and retrievePeripherals() give the same
// one), so identity can be compared by identifier() or by pointer.
//
// Threading: call on the main queue. Requests return at once; their results
// reach the delegate later, posted to the main queue. Requests on a peripheral
// that is not connected report BleError::Code::notConnected.
class BlePeripheral {
  public:
    enum class ConnectionState { disconnected, connecting, connected, disconnecting };

    virtual ~BlePeripheral() = default;

    // The platform's identifier of the device, upper-case UUID text.
    virtual std::string identifier() const = 0;
    // The device's GAP name (not the advertised local name), when known.
    virtual std::optional<std::string> name() const = 0;
    virtual ConnectionState state() const = 0;

    // Held weakly: the layer never keeps the delegate alive.
    virtual void setDelegate(std::weak_ptr<BlePeripheralDelegate> delegate) = 0;

    // Discovers the services (all of them when serviceUuids is absent).
    virtual void discoverServices(const std::optional<std::vector<std::string>>& serviceUuids) = 0;
    // Discovers the characteristics of a discovered service (all when absent).
    virtual void discoverCharacteristics(
        const std::optional<std::vector<std::string>>& characteristicUuids,
        const std::string& serviceUuid) = 0;
    // The services discovered so far, each with the characteristics discovered so far.
    virtual std::vector<BleService> services() const = 0;
    // Enables or disables notifications of a discovered characteristic.
    virtual void setNotifyValue(bool enabled, const std::string& serviceUuid,
                                const std::string& characteristicUuid) = 0;
    // Reads the signal strength of the link.
    virtual void readRSSI() = 0;
};

}  // namespace quellarion::platform
