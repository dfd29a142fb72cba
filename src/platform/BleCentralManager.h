#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BleCentralEventDispatcher.h"
#include "platform/BleManagerState.h"
#include "platform/BlePeripheral.h"

namespace quellarion::platform {

// The phone's central role: one per process (BleBackend::centralManager()).
// Its reports (state, discovery, connected, failed, disconnected) go through
// the one dispatcher, events(), to every registered delegate.
//
// Threading: call on the main queue. Calls return at once; reports are posted
// to the main queue, never delivered inside the caller's stack. Scanning and
// connecting while not powered on do nothing (the state tells why).
class BleCentralManager {
  public:
    struct ScanOptions {
        // Report every advertisement of a device, not only its first in this scan.
        bool allowDuplicates = false;
    };
    struct ConnectOptions {
        // Ask the platform to alert the user when the device disconnects.
        bool notifyOnDisconnection = false;
        // Ask the platform to alert the user when Bluetooth is off.
        bool showPowerAlert = false;
    };

    virtual ~BleCentralManager() = default;

    virtual BleManagerState state() const = 0;
    virtual BleCentralEventDispatcher& events() = 0;

    // Scans for devices advertising any of the services (every device when the
    // list is absent or empty). A new scan replaces the running one.
    virtual void scanForPeripherals(const std::optional<std::vector<std::string>>& serviceUuids,
                                    ScanOptions options) = 0;
    virtual void stopScan() = 0;
    virtual bool isScanning() const = 0;

    // Connects; the outcome is reported as connected or failed-to-connect. A
    // connection attempt does not time out by itself.
    virtual void connect(const std::shared_ptr<BlePeripheral>& peripheral,
                         ConnectOptions options) = 0;
    // Cancels a pending or established connection; disconnected follows
    // (without an error). Does nothing for a peripheral that is not connected.
    virtual void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral) = 0;

    // The peripherals known to the platform with these identifiers (UUID text,
    // either case), in the order asked; unknown identifiers are left out.
    virtual std::vector<std::shared_ptr<BlePeripheral>> retrievePeripherals(
        const std::vector<std::string>& withIdentifiers) = 0;
};

}  // namespace quellarion::platform
