#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/BleError.h"

namespace quellarion::platform {

class BlePeripheral;

// The reports of one remote peripheral (the robot's power supply seen by the
// phone as central). Every report runs on the main queue, posted by the
// Bluetooth layer, never inside the caller's stack; a report whose delegate is
// gone is dropped. Every operation has an empty default.
class BlePeripheralDelegate {
  public:
    virtual ~BlePeripheralDelegate() = default;

    // discoverServices() ended; the services are then in peripheral.services().
    virtual void peripheralDidDiscoverServices(BlePeripheral& /*peripheral*/,
                                               const std::optional<BleError>& /*error*/) {}
    // discoverCharacteristics() ended for the service.
    virtual void peripheralDidDiscoverCharacteristics(BlePeripheral& /*peripheral*/,
                                                      const std::string& /*serviceUuid*/,
                                                      const std::optional<BleError>& /*error*/) {}
    // setNotifyValue() took effect (or failed) for the characteristic.
    virtual void peripheralDidUpdateNotificationState(BlePeripheral& /*peripheral*/,
                                                      const std::string& /*characteristicUuid*/,
                                                      bool /*isNotifying*/,
                                                      const std::optional<BleError>& /*error*/) {}
    // readRSSI() ended: the signal strength in dBm, or an error.
    virtual void peripheralDidReadRSSI(BlePeripheral& /*peripheral*/, int /*rssi*/,
                                       const std::optional<BleError>& /*error*/) {}
    // A notification (or read) of the characteristic; the value may be absent.
    virtual void peripheralDidUpdateValue(BlePeripheral& /*peripheral*/,
                                          const std::string& /*characteristicUuid*/,
                                          const std::optional<std::vector<std::uint8_t>>& /*value*/,
                                          const std::optional<BleError>& /*error*/) {}
};

}  // namespace quellarion::platform
