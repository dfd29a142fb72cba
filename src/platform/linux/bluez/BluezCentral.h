/*
 * Declares the central manager that applications scan and connect through. Public calls work on
 * the scan state held here and reach the bus through the weakly held backend; advertisement feeds
 * received packets in, and the event dispatcher carries the results out.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/BleCentralEventDispatcher.h"
#include "platform/BleCentralManager.h"
#include "platform/MainQueue.h"
#include "platform/linux/bluez/BluezBackend.h"

namespace quellarion::platform {

// The central role: the backend's one central manager. Scans are discovery
// sessions of the adapter, filtered again here (the filter is shared by every
// client of bluetoothd); connections are Device1.Connect/Disconnect. Main queue.
class BluezBackend::CentralImpl final : public BleCentralManager {
  public:
    CentralImpl(std::weak_ptr<BluezBackend> backend, MainQueue& queue)
        : m_backend(std::move(backend)), m_events(queue) {}

    BleManagerState state() const override;
    BleCentralEventDispatcher& events() override { return m_events; }

    void scanForPeripherals(const std::optional<std::vector<std::string>>& serviceUuids,
                            ScanOptions options) override;
    void stopScan() override;
    bool isScanning() const override { return m_scanning; }
    void connect(const std::shared_ptr<BlePeripheral>& peripheral, ConnectOptions) override;
    void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral) override;
    std::vector<std::shared_ptr<BlePeripheral>> retrievePeripherals(
        const std::vector<std::string>& withIdentifiers) override;

    void scanEnded();
    void advertisement(const std::shared_ptr<PeripheralImpl>& peripheral, BleAdvertisement ad,
                       int rssi);

  private:
    friend class BluezBackend;
    // The body is in the .cpp, so this can be instantiated only there.
    template <class F>
    void callDevice(BluezBackend& b, const std::shared_ptr<PeripheralImpl>& p, const char* method,
                    std::chrono::milliseconds timeout, F then);

    std::weak_ptr<BluezBackend> m_backend;
    BleCentralEventDispatcher m_events;
    bool m_scanning = false;
    // Raised at each start and end of a scan; queued advertisements carry the value they were made
    // under.
    std::uint64_t m_scanGeneration = 0;
    // Kept as the caller spelled it; the copy sent to bluetoothd is lower-cased.
    std::optional<std::vector<std::string>> m_filter;
    bool m_allowDuplicates = false;
    // Identifiers already reported in the current scan; filled only while duplicates are not
    // allowed.
    std::set<std::string> m_reported;
};

}  // namespace quellarion::platform
