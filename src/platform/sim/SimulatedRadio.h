#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/BleBackend.h"
#include "platform/MainQueue.h"
#include "platform/Timer.h"
#include "platform/sim/SimulatedDevice.h"

namespace quellarion::platform {

// An in-process Bluetooth radio on the main queue's clock: the phone's central
// and peripheral roles (BleBackend) and the devices in range (SimulatedDevice).
// It keeps the layer's contract: every report is posted to the main queue
// after the link's latency, never delivered inside the caller's stack, and
// never reaches a delegate that is gone.
//
// What it models: advertisements (local name, GAP name, RSSI, services) and
// scans with a service filter and allowed duplicates (re-reported every
// advertisingInterval); connections that a device accepts or refuses; service
// and characteristic discovery; notifications both ways, refused when longer
// than the link's MTU allows; a transmit queue of limited size for the
// phone's notifications with the ready-to-update report; subscriptions of
// devices to the phone's own characteristic, reported with the device's
// identity and value limit; and the radio's power states. Leaving poweredOn
// drops every link and stops the scan; the phone then hears only the state
// report, as on the phone platform.
//
// Use on the main queue only (tests pump it; with a kit thread, go through
// MainQueue::sync()).
class SimulatedRadio final : public BleBackend,
                             public std::enable_shared_from_this<SimulatedRadio> {
  public:
    static std::shared_ptr<SimulatedRadio> create(
        MainQueue& queue, BleManagerState initial = BleManagerState::poweredOn);
    ~SimulatedRadio() override;

    std::shared_ptr<BleCentralManager> centralManager() override;
    std::shared_ptr<BlePeripheralManager> makePeripheralManager() override;

    // Scripting.
    BleManagerState powerState() const { return m_power; }
    void setPowerState(BleManagerState state);
    std::shared_ptr<SimulatedDevice> addDevice(
        SimulatedDevice::Config config, std::weak_ptr<SimulatedDeviceListener> listener = {});
    // How many notifications of the phone may be in flight at once (default 16).
    void setTransmitQueueCapacity(std::size_t capacity) { m_txCapacity = capacity; }
    void setAdvertisingInterval(Clock::duration interval) { m_advertisingInterval = interval; }

    // Observation.
    std::size_t livePeripheralManagers() const;
    std::vector<BleService> phoneServices() const;  // published by live managers

    MainQueue& queue() const { return m_queue; }

  private:
    friend class SimulatedDevice;
    class CentralImpl;
    class PeripheralImpl;
    class PeripheralManagerImpl;
    enum class Link { none, connecting, connected };
    struct Subscription {
        std::weak_ptr<PeripheralManagerImpl> manager;
        std::string characteristic;
    };
    struct Device {
        SimulatedDevice::Config config;
        std::weak_ptr<SimulatedDeviceListener> listener;
        bool inRange = true;
        Link link = Link::none;
        std::set<std::string> phoneNotifying;
        std::vector<Subscription> subscriptions;
    };

    explicit SimulatedRadio(MainQueue& queue, BleManagerState initial);

    Device* device(const std::string& id);
    const Device* device(const std::string& id) const;
    std::shared_ptr<PeripheralImpl> peripheralFor(const std::string& id);
    // Runs task on the main queue after the device's link latency, while the radio lives.
    template <class F>
    void afterLatency(const std::string& id, F&& task);
    void toListener(const std::string& id, void (SimulatedDeviceListener::*report)());
    void dropLink(const std::string& id, std::optional<BleError> phoneError, bool reportToPhone);
    void endSubscriptions(Device& dev, const std::string& id, bool reportToPhone);
    bool matchesScan(const Device& dev) const;
    void reportAdvertisement(const std::string& id);
    void scanTick();
    void completeConnection(const std::string& id);
    std::vector<std::shared_ptr<PeripheralManagerImpl>> liveManagers() const;
    void phoneServicesChanged();

    // Device-side operations (SimulatedDevice forwards here).
    void removeDevice(const std::string& id);
    bool deviceNotify(const std::string& id, const std::string& characteristic,
                      const std::vector<std::uint8_t>& value);
    bool deviceSubscribe(const std::string& id, const std::string& characteristic);
    void deviceUnsubscribe(const std::string& id, const std::string& characteristic);

    MainQueue& m_queue;
    BleManagerState m_power;
    std::shared_ptr<CentralImpl> m_central;
    std::vector<std::weak_ptr<PeripheralManagerImpl>> m_managers;
    std::map<std::string, Device> m_devices;
    std::map<std::string, std::shared_ptr<PeripheralImpl>> m_peripherals;
    std::size_t m_txCapacity = 16;
    Clock::duration m_advertisingInterval = std::chrono::seconds(1);
    // Scan state.
    bool m_scanning = false;
    std::uint64_t m_scanGeneration = 0;
    std::optional<std::vector<std::string>> m_scanFilter;
    bool m_allowDuplicates = false;
    std::set<std::string> m_reportedInScan;
    Timer m_scanTimer;
};

}  // namespace quellarion::platform
