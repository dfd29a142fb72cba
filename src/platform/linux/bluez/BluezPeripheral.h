#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/BlePeripheral.h"
#include "platform/BlePeripheralDelegate.h"
#include "platform/BleService.h"
#include "platform/MainQueue.h"
#include "platform/Timer.h"
#include "platform/linux/bluez/BluezBackend.h"
#include "platform/linux/bluez/BluezBus.h"

namespace quellarion::platform {

// A remote device as the central sees it: one per identifier, kept by the
// backend across links. Its services come once bluetoothd has resolved them,
// notifications through StartNotify and the characteristics' Value changes.
// Main queue; every delegate report is posted.
class BluezBackend::PeripheralImpl final : public BlePeripheral,
                                           public std::enable_shared_from_this<PeripheralImpl> {
  public:
    PeripheralImpl(std::weak_ptr<BluezBackend> backend, MainQueue& queue, std::string id)
        : m_backend(std::move(backend)), m_queue(queue), m_id(std::move(id)), m_resolve(queue) {}

    std::string identifier() const override { return m_id; }
    std::optional<std::string> name() const override;
    ConnectionState state() const override { return m_state; }
    void setDelegate(std::weak_ptr<BlePeripheralDelegate> delegate) override;

    void discoverServices(const std::optional<std::vector<std::string>>& filter) override;

    void discoverCharacteristics(const std::optional<std::vector<std::string>>& filter,
                                 const std::string& serviceUuid) override;

    std::vector<BleService> services() const override { return m_services; }

    void setNotifyValue(bool enabled, const std::string& serviceUuid,
                        const std::string& characteristicUuid) override;

    void readRSSI() override;

    // Backend side (main queue).
    void servicesResolved();
    void failServiceRequests(const BleError& error);
    void notifyAnswered(const std::string& characteristic, std::uint64_t generation, bool enabled,
                        const std::optional<BluezBus::CallError>& error);
    void valueChanged(const std::string& charPath, const std::vector<std::uint8_t>& value);
    // A new link or none: nothing of the old one carries over.
    void linkChanged();

    template <class F>
    void report(F&& f);

    std::weak_ptr<BluezBackend> m_backend;
    MainQueue& m_queue;
    std::string m_id;
    std::string m_path;  // the device's object, while bluetoothd has one
    std::optional<std::string> m_name;
    ConnectionState m_state = ConnectionState::disconnected;
    bool m_waitingForObject = false;  // connect() before bluetoothd knew the device
    std::uint64_t m_linkGeneration = 0;
    std::optional<int> m_lastRssi;
    std::weak_ptr<BlePeripheralDelegate> m_delegate;
    std::vector<BleService> m_services;
    std::map<std::string, std::string> m_servicePaths;  // service uuid -> path
    std::map<std::string, std::string> m_charPaths;     // "service/characteristic" -> path
    std::set<std::string> m_notifying;
    std::vector<std::optional<std::vector<std::string>>> m_serviceRequests;
    Timer m_resolve;
};

}  // namespace quellarion::platform
