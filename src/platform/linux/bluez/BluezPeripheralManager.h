#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/BleCentral.h"
#include "platform/BlePeripheralManager.h"
#include "platform/BlePeripheralManagerDelegate.h"
#include "platform/BleService.h"
#include "platform/MainQueue.h"
#include "platform/linux/bluez/BluezBackend.h"
#include "platform/linux/bluez/BluezBus.h"

namespace quellarion::platform {

// The phone's own services: one GATT application per manager, registered with
// bluetoothd (and again, whole, when a service is added); subscribers arrive
// through AcquireNotify and are sent notifications over the acquired socket.
// Main queue; the exported objects and sockets live on the bus side.
class BluezBackend::ManagerImpl final : public BlePeripheralManager,
                                        public std::enable_shared_from_this<ManagerImpl> {
  public:
    ManagerImpl(std::weak_ptr<BluezBackend> backend, MainQueue& queue, int id)
        : m_backend(std::move(backend)), m_queue(queue), m_id(id) {}
    ~ManagerImpl() override;

    BleManagerState state() const override;
    void setDelegate(std::weak_ptr<BlePeripheralManagerDelegate> delegate) override;

    void addService(const BleService& service) override;

    void removeAllServices() override;

    bool updateValue(const std::vector<std::uint8_t>& value, const std::string& characteristicUuid,
                     const std::vector<BleCentral>& centrals) override;

    std::vector<BleCentral> subscribedCentrals(
        const std::string& characteristicUuid) const override;

    // Backend side (main queue).
    bool publishes(const std::string& characteristic, bool notifyingOnly = false) const;
    void postState();
    // The radio left the powered-on state: the services and their
    // subscriptions are gone, without reports.
    void dropAll(BluezBackend& b);
    // A device asks to subscribe: only a device this central has connected may.
    void subscribeRequest(BluezBackend& b, std::uint64_t token, const std::string& characteristic,
                          const std::string& devicePath, std::uint16_t mtu);
    void subscriptionEnded(std::uint64_t token);

  private:
    struct Subscription {
        BleCentral central;
        std::string characteristic;
    };

    std::string root() const { return "/org/quellarion/gatt/app" + std::to_string(m_id); }

    void written();

    // Withdraws the application: unregistered, its objects and sockets gone.
    void withdraw(BluezBackend& b, bool reporting = true);

    // (Re)registers the application with every published service. One
    // registration at a time; services added meanwhile go with the next.
    void registerApplication(BluezBackend& b);

    void registered(const std::vector<std::string>& adds, std::uint64_t generation,
                    const std::optional<BluezBus::CallError>& error);

    template <class F>
    void toDelegate(F&& f);

    std::weak_ptr<BluezBackend> m_backend;
    MainQueue& m_queue;
    int m_id;
    std::weak_ptr<BlePeripheralManagerDelegate> m_delegate;
    std::vector<BleService> m_published;
    std::vector<std::string> m_waitingAdds;
    std::map<std::uint64_t, Subscription> m_subscriptions;
    std::uint64_t m_generation = 0;
    bool m_registering = false;
    bool m_again = false;
    bool m_registered = false;
    std::size_t m_inFlight = 0;
    bool m_wantsReady = false;
};

}  // namespace quellarion::platform
