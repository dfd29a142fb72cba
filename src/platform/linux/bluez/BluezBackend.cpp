#include "platform/linux/bluez/BluezBackend.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <future>
#include <utility>

#include "platform/Timer.h"
#include "platform/WeakList.h"
#include "platform/linux/bluez/BluezBus.h"
#include "platform/linux/bluez/BluezIdentifier.h"

namespace quellarion::platform {

namespace {

const std::string kBluez = "org.bluez";
const std::string kAdapter = "org.bluez.Adapter1";
const std::string kDevice = "org.bluez.Device1";
const std::string kGattService = "org.bluez.GattService1";
const std::string kGattCharacteristic = "org.bluez.GattCharacteristic1";
const std::string kGattManager = "org.bluez.GattManager1";
const std::string kObjectManager = "org.freedesktop.DBus.ObjectManager";
const std::string kProperties = "org.freedesktop.DBus.Properties";

using Tree = BluezObjectTree;

BleError notConnectedError() {
    return {BleError::Code::notConnected, "The peripheral is not connected."};
}

BleError callError(BleError::Code code, const std::string& what, const BluezBus::CallError& e) {
    return {code, what + " (" + e.name + (e.message.empty() ? "" : ": " + e.message) + ")"};
}

std::string lowerUuid(const std::string& uuid) {
    std::string out = uuid;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::uint32_t propertiesFromFlags(const std::vector<std::string>& flags) {
    std::uint32_t p = 0;
    for (const auto& f : flags) {
        if (f == "read" || f == "encrypt-read" || f == "encrypt-authenticated-read" ||
            f == "secure-read") {
            p |= BleCharacteristic::read;
        } else if (f == "write-without-response") {
            p |= BleCharacteristic::writeWithoutResponse;
        } else if (f == "write" || f == "encrypt-write" || f == "encrypt-authenticated-write" ||
                   f == "secure-write") {
            p |= BleCharacteristic::write;
        } else if (f == "notify") {
            p |= BleCharacteristic::notify;
        } else if (f == "indicate") {
            p |= BleCharacteristic::indicate;
        }
    }
    return p;
}

// The flags of one of the phone's characteristics as bluetoothd reads them.
std::vector<std::string> flagsOf(const BleCharacteristic& c) {
    std::vector<std::string> flags;
    if (c.has(BleCharacteristic::read)) {
        flags.push_back("read");
    }
    if (c.has(BleCharacteristic::writeWithoutResponse)) {
        flags.push_back("write-without-response");
    }
    if (c.has(BleCharacteristic::write)) {
        flags.push_back("write");
    }
    if (c.has(BleCharacteristic::notify)) {
        flags.push_back("notify");
        if (c.has(BleCharacteristic::notifyEncryptionRequired)) {
            flags.push_back("encrypt-notify");
        }
    }
    if (c.has(BleCharacteristic::indicate)) {
        flags.push_back("indicate");
        if (c.has(BleCharacteristic::indicateEncryptionRequired)) {
            flags.push_back("encrypt-indicate");
        }
    }
    return flags;
}

bool isUnder(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 &&
           path[parent.size()] == '/';
}

using Results = sdbus::Result<sdbus::UnixFd, std::uint16_t>;

}  // namespace

// ---------------------------------------------------------------- bus side

// What only the bus thread touches: the exported objects of the phone's GATT
// applications, the device requests waiting for the kit's answer, and the
// notification sockets.
struct BluezBackend::BusSide {
    struct App {
        std::vector<std::unique_ptr<sdbus::IObject>> objects;  // root first
    };
    struct Pending {
        Results result;
        std::uint16_t mtu = 23;
        int manager = 0;
    };
    struct Socket {
        int fd = -1;
        int manager = 0;
        std::deque<std::pair<std::vector<std::uint8_t>, std::function<void()>>> waiting;
        std::function<void()> ended;  // the other end closed it
    };

    BluezBus* bus = nullptr;
    std::map<int, App> apps;
    std::map<std::uint64_t, Pending> pending;
    std::map<std::uint64_t, Socket> sockets;
    std::uint64_t nextToken = 0;

    void releaseAll() {
        for (auto& [token, s] : sockets) {
            if (s.fd >= 0) {
                ::close(s.fd);
            }
        }
        sockets.clear();
        pending.clear();
        apps.clear();
    }
    void closeSocket(std::uint64_t token) {
        auto it = sockets.find(token);
        if (it == sockets.end()) {
            return;
        }
        bus->unwatch(it->second.fd);
        ::close(it->second.fd);
        auto waiting = std::move(it->second.waiting);
        sockets.erase(it);
        for (auto& w : waiting) {
            w.second();  // gone: no longer waiting
        }
    }
    void closeSocketsOf(int manager) {
        std::vector<std::uint64_t> tokens;
        for (const auto& [token, s] : sockets) {
            if (s.manager == manager) {
                tokens.push_back(token);
            }
        }
        for (auto t : tokens) {
            closeSocket(t);
        }
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->second.manager != manager) {
                ++it;
                continue;
            }
            it->second.result.returnError(
                sdbus::Error("org.bluez.Error.Failed", "The service was withdrawn."));
            it = pending.erase(it);
        }
    }
    // Asks bluetoothd to forget the application at `root`; nobody waits for the
    // answer.
    void unregisterApplication(const std::string& adapter, const std::string& root,
                               std::chrono::milliseconds timeout) {
        bus->call(
            kBluez, adapter, kGattManager, "UnregisterApplication",
            [root](sdbus::MethodCall& m) { m << sdbus::ObjectPath(root); }, timeout,
            [](sdbus::MethodReply*, const BluezBus::CallError*) {});
    }
    // Watches the socket for its end and, while values wait, for room.
    void watchSocket(std::uint64_t token) {
        auto it = sockets.find(token);
        if (it == sockets.end()) {
            return;
        }
        const short events =
            static_cast<short>(POLLIN | (it->second.waiting.empty() ? 0 : POLLOUT));
        bus->watch(it->second.fd, events,
                   [this, token](short revents) { onSocket(token, revents); });
    }
    void onSocket(std::uint64_t token, short revents) {
        auto it = sockets.find(token);
        if (it == sockets.end()) {
            return;
        }
        bool closed = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        if (!closed && (revents & POLLIN)) {
            char scrap[512];
            closed = ::recv(it->second.fd, scrap, sizeof scrap, MSG_DONTWAIT) == 0;
        }
        if (closed) {
            auto ended = std::move(it->second.ended);
            closeSocket(token);
            if (ended) {
                ended();
            }
            return;
        }
        if (revents & POLLOUT) {
            pump(token);
        }
        watchSocket(token);
    }
    // Writes the waiting values while the socket takes them.
    void pump(std::uint64_t token) {
        auto it = sockets.find(token);
        if (it == sockets.end()) {
            return;
        }
        auto& s = it->second;
        while (!s.waiting.empty()) {
            auto& [value, done] = s.waiting.front();
            const auto n = ::send(s.fd, value.data(), value.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                break;
            }
            auto finished = std::move(done);
            s.waiting.pop_front();
            finished();  // sent, or lost with a broken socket (the watch reports its end)
        }
    }
};

// ---------------------------------------------------------------- central

class BluezBackend::CentralImpl final : public BleCentralManager {
  public:
    CentralImpl(std::weak_ptr<BluezBackend> backend, MainQueue& queue)
        : m_backend(std::move(backend)), m_events(queue) {}

    BleManagerState state() const override {
        auto b = m_backend.lock();
        return b ? b->m_state : BleManagerState::unknown;
    }
    BleCentralEventDispatcher& events() override { return m_events; }

    void scanForPeripherals(const std::optional<std::vector<std::string>>& serviceUuids,
                            ScanOptions options) override;
    void stopScan() override;
    bool isScanning() const override { return m_scanning; }
    void connect(const std::shared_ptr<BlePeripheral>& peripheral, ConnectOptions) override;
    void cancelPeripheralConnection(const std::shared_ptr<BlePeripheral>& peripheral) override;
    std::vector<std::shared_ptr<BlePeripheral>> retrievePeripherals(
        const std::vector<std::string>& withIdentifiers) override;

    void scanEnded() {
        m_scanning = false;
        ++m_scanGeneration;
    }
    void advertisement(const std::shared_ptr<PeripheralImpl>& peripheral, BleAdvertisement ad,
                       int rssi);

  private:
    friend class BluezBackend;
    template <class F>
    void callDevice(BluezBackend& b, const std::shared_ptr<PeripheralImpl>& p, const char* method,
                    std::chrono::milliseconds timeout, F then);

    std::weak_ptr<BluezBackend> m_backend;
    BleCentralEventDispatcher m_events;
    bool m_scanning = false;
    std::uint64_t m_scanGeneration = 0;
    std::optional<std::vector<std::string>> m_filter;
    bool m_allowDuplicates = false;
    std::set<std::string> m_reported;
};

// ---------------------------------------------------------------- peripheral

class BluezBackend::PeripheralImpl final : public BlePeripheral,
                                           public std::enable_shared_from_this<PeripheralImpl> {
  public:
    PeripheralImpl(std::weak_ptr<BluezBackend> backend, MainQueue& queue, std::string id)
        : m_backend(std::move(backend)), m_queue(queue), m_id(std::move(id)), m_resolve(queue) {}

    std::string identifier() const override { return m_id; }
    std::optional<std::string> name() const override {
        auto b = m_backend.lock();
        if (!b || m_path.empty()) {
            return m_name;
        }
        const auto* props = b->m_tree.properties(m_path, kDevice);
        auto alias = Tree::text(props, "Alias");
        // bluetoothd falls back to the address ("AA-BB-...") for a device without a name.
        auto address = Tree::text(props, "Address");
        if (alias && address) {
            auto dashed = *address;
            std::replace(dashed.begin(), dashed.end(), ':', '-');
            if (normalizedUuid(*alias) == normalizedUuid(dashed)) {
                alias.reset();
            }
        }
        return alias ? alias : Tree::text(props, "Name");
    }
    ConnectionState state() const override { return m_state; }
    void setDelegate(std::weak_ptr<BlePeripheralDelegate> delegate) override {
        m_delegate = std::move(delegate);
    }

    void discoverServices(const std::optional<std::vector<std::string>>& filter) override {
        if (m_state != ConnectionState::connected) {
            report([](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidDiscoverServices(self, notConnectedError());
            });
            return;
        }
        m_serviceRequests.push_back(filter);
        auto b = m_backend.lock();
        const auto* props = b ? b->m_tree.properties(m_path, kDevice) : nullptr;
        if (Tree::boolean(props, "ServicesResolved").value_or(false)) {
            servicesResolved();
            return;
        }
        if (!m_resolve.isSet() && b) {
            std::weak_ptr<PeripheralImpl> weak = shared_from_this();
            m_resolve.scheduleOnce(b->m_options.callTimeout, [weak] {
                if (auto self = weak.lock()) {
                    self->failServiceRequests(
                        {BleError::Code::unknown, "The device's services were not resolved."});
                }
            });
        }
    }

    void discoverCharacteristics(const std::optional<std::vector<std::string>>& filter,
                                 const std::string& serviceUuid) override {
        const auto service = normalizedUuid(serviceUuid);
        auto fail = [this, &service](BleError error) {
            report([service, error](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidDiscoverCharacteristics(self, service, error);
            });
        };
        auto b = m_backend.lock();
        if (!b || m_state != ConnectionState::connected) {
            fail(notConnectedError());
            return;
        }
        auto mine = std::find_if(m_services.begin(), m_services.end(),
                                 [&service](const BleService& s) { return s.uuid == service; });
        auto path = m_servicePaths.find(service);
        if (mine == m_services.end() || path == m_servicePaths.end() ||
            !b->m_tree.has(path->second, kGattService)) {
            fail({BleError::Code::invalidParameters, "The service has not been discovered."});
            return;
        }
        for (const auto& charPath : b->m_tree.pathsWith(kGattCharacteristic)) {
            const auto* props = b->m_tree.properties(charPath, kGattCharacteristic);
            if (Tree::text(props, "Service").value_or("") != path->second) {
                continue;
            }
            auto uuid = Tree::text(props, "UUID");
            if (!uuid || !isUuidText(*uuid)) {
                continue;  // not readable as a characteristic: left out
            }
            BleCharacteristic c{
                normalizedUuid(*uuid),
                propertiesFromFlags(
                    Tree::texts(props, "Flags").value_or(std::vector<std::string>{})),
                0};
            if (filter && !filter->empty() && !containsUuid(*filter, c.uuid)) {
                continue;
            }
            m_charPaths[service + "/" + c.uuid] = charPath;
            if (std::none_of(mine->characteristics.begin(), mine->characteristics.end(),
                             [&c](const BleCharacteristic& k) { return k.uuid == c.uuid; })) {
                mine->characteristics.push_back(c);
            }
        }
        report([service](PeripheralImpl& self, BlePeripheralDelegate& d) {
            d.peripheralDidDiscoverCharacteristics(self, service, std::nullopt);
        });
    }

    std::vector<BleService> services() const override { return m_services; }

    void setNotifyValue(bool enabled, const std::string& serviceUuid,
                        const std::string& characteristicUuid) override {
        const auto characteristic = normalizedUuid(characteristicUuid);
        const bool was = m_notifying.count(characteristic) > 0;
        auto b = m_backend.lock();
        if (!b || m_state != ConnectionState::connected) {
            report([characteristic, was](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidUpdateNotificationState(self, characteristic, was,
                                                       notConnectedError());
            });
            return;
        }
        auto path = m_charPaths.find(normalizedUuid(serviceUuid) + "/" + characteristic);
        if (path == m_charPaths.end()) {
            report([characteristic, was](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidUpdateNotificationState(
                    self, characteristic, was,
                    BleError{BleError::Code::invalidParameters,
                             "The characteristic has not been discovered."});
            });
            return;
        }
        const auto generation = m_linkGeneration;
        std::weak_ptr<PeripheralImpl> weak = shared_from_this();
        auto* queue = &m_queue;
        const auto timeout = b->m_options.callTimeout;
        b->m_bus->post([path = path->second, enabled, weak, queue, characteristic, generation,
                        timeout, bus = b->m_bus.get()](sdbus::IConnection&) {
            bus->call(kBluez, path, kGattCharacteristic, enabled ? "StartNotify" : "StopNotify",
                      nullptr, timeout,
                      [weak, queue, characteristic, generation, enabled](
                          sdbus::MethodReply*, const BluezBus::CallError* error) {
                          std::optional<BluezBus::CallError> e;
                          if (error) {
                              e = *error;
                          }
                          queue->post([weak, characteristic, generation, enabled, e] {
                              if (auto self = weak.lock()) {
                                  self->notifyAnswered(characteristic, generation, enabled, e);
                              }
                          });
                      });
        });
    }

    void readRSSI() override {
        if (m_state != ConnectionState::connected) {
            report([](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidReadRSSI(self, 0, notConnectedError());
            });
            return;
        }
        // bluetoothd offers no signal strength of a link over D-Bus; the
        // management socket's connection information needs network
        // administration rights. The last strength it reported stands in.
        if (m_lastRssi) {
            report([rssi = *m_lastRssi](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidReadRSSI(self, rssi, std::nullopt);
            });
        } else {
            report([](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidReadRSSI(
                    self, 0,
                    BleError{BleError::Code::unknown, "No signal strength is known for the link."});
            });
        }
    }

    // Backend side (main queue).
    void servicesResolved() {
        auto b = m_backend.lock();
        if (!b || m_serviceRequests.empty() || m_state != ConnectionState::connected) {
            return;
        }
        m_resolve.cancel();
        auto requests = std::move(m_serviceRequests);
        m_serviceRequests.clear();
        for (const auto& filter : requests) {
            for (const auto& svcPath : b->m_tree.pathsWith(kGattService)) {
                if (!isUnder(svcPath, m_path)) {
                    continue;
                }
                const auto* props = b->m_tree.properties(svcPath, kGattService);
                auto uuid = Tree::text(props, "UUID");
                if (!uuid || !isUuidText(*uuid)) {
                    continue;
                }
                const auto u = normalizedUuid(*uuid);
                if (filter && !filter->empty() && !containsUuid(*filter, u)) {
                    continue;
                }
                m_servicePaths[u] = svcPath;
                if (std::none_of(m_services.begin(), m_services.end(),
                                 [&u](const BleService& s) { return s.uuid == u; })) {
                    m_services.push_back(
                        BleService{u, Tree::boolean(props, "Primary").value_or(true), {}});
                }
            }
            report([](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidDiscoverServices(self, std::nullopt);
            });
        }
    }
    void failServiceRequests(const BleError& error) {
        auto requests = std::move(m_serviceRequests);
        m_serviceRequests.clear();
        for (std::size_t i = 0; i < requests.size(); ++i) {
            report([error](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidDiscoverServices(self, error);
            });
        }
    }
    void notifyAnswered(const std::string& characteristic, std::uint64_t generation, bool enabled,
                        const std::optional<BluezBus::CallError>& error) {
        if (generation != m_linkGeneration) {
            return;  // the link this request was made on has ended
        }
        if (error) {
            const bool now = m_notifying.count(characteristic) > 0;
            report([characteristic, now,
                    e = callError(BleError::Code::unknown, "The notification state did not change",
                                  *error)](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidUpdateNotificationState(self, characteristic, now, e);
            });
            return;
        }
        if (enabled) {
            m_notifying.insert(characteristic);
        } else {
            m_notifying.erase(characteristic);
        }
        report([characteristic, enabled](PeripheralImpl& self, BlePeripheralDelegate& d) {
            d.peripheralDidUpdateNotificationState(self, characteristic, enabled, std::nullopt);
        });
    }
    void valueChanged(const std::string& charPath, const std::vector<std::uint8_t>& value) {
        if (m_state != ConnectionState::connected) {
            return;
        }
        for (const auto& [key, path] : m_charPaths) {
            if (path != charPath) {
                continue;
            }
            const auto characteristic = key.substr(key.find('/') + 1);
            if (!m_notifying.count(characteristic)) {
                return;
            }
            report([characteristic, value](PeripheralImpl& self, BlePeripheralDelegate& d) {
                d.peripheralDidUpdateValue(self, characteristic, value, std::nullopt);
            });
            return;
        }
    }
    // A new link or none: nothing of the old one carries over.
    void linkChanged() {
        ++m_linkGeneration;
        m_services.clear();
        m_servicePaths.clear();
        m_charPaths.clear();
        m_notifying.clear();
        m_resolve.cancel();
        if (!m_serviceRequests.empty()) {
            failServiceRequests(notConnectedError());
        }
    }

    template <class F>
    void report(F&& f) {
        std::weak_ptr<PeripheralImpl> weak = shared_from_this();
        m_queue.post([weak, fn = std::forward<F>(f)] {
            auto self = weak.lock();
            auto d = self ? self->m_delegate.lock() : nullptr;
            if (d) {
                fn(*self, *d);
            }
        });
    }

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

// ---------------------------------------------------------------- peripheral manager

class BluezBackend::ManagerImpl final : public BlePeripheralManager,
                                        public std::enable_shared_from_this<ManagerImpl> {
  public:
    ManagerImpl(std::weak_ptr<BluezBackend> backend, MainQueue& queue, int id)
        : m_backend(std::move(backend)), m_queue(queue), m_id(id) {}
    ~ManagerImpl() override {
        if (auto b = m_backend.lock()) {
            withdraw(*b, false);
        }
    }

    BleManagerState state() const override {
        auto b = m_backend.lock();
        return b ? b->m_state : BleManagerState::unknown;
    }
    void setDelegate(std::weak_ptr<BlePeripheralManagerDelegate> delegate) override {
        m_delegate = std::move(delegate);
        postState();
    }

    void addService(const BleService& service) override {
        auto b = m_backend.lock();
        if (!b) {
            return;
        }
        const auto uuid = normalizedUuid(service.uuid);
        if (b->m_state != BleManagerState::poweredOn) {
            toDelegate([uuid](BlePeripheralManagerDelegate& d) {
                d.peripheralManagerDidAddService(
                    uuid, BleError{BleError::Code::poweredOff, "Bluetooth is not powered on."});
            });
            return;
        }
        replaceService(m_published, service);
        m_waitingAdds.push_back(uuid);
        registerApplication(*b);
    }

    void removeAllServices() override {
        auto b = m_backend.lock();
        m_published.clear();
        m_subscriptions.clear();
        if (b) {
            withdraw(*b);
        }
    }

    bool updateValue(const std::vector<std::uint8_t>& value, const std::string& characteristicUuid,
                     const std::vector<BleCentral>& centrals) override {
        auto b = m_backend.lock();
        if (!b || b->m_state != BleManagerState::poweredOn) {
            return false;
        }
        const auto characteristic = normalizedUuid(characteristicUuid);
        if (!publishes(characteristic)) {
            return false;
        }
        std::vector<std::pair<std::uint64_t, BleCentral>> targets;
        for (const auto& entry : m_subscriptions) {
            const auto token = entry.first;
            const auto& sub = entry.second;
            if (sub.characteristic != characteristic) {
                continue;
            }
            if (centrals.empty() || std::any_of(centrals.begin(), centrals.end(),
                                                [&subscriber = sub.central](const BleCentral& w) {
                                                    return normalizedUuid(w.identifier) ==
                                                           subscriber.identifier;
                                                })) {
                targets.emplace_back(token, sub.central);
            }
        }
        for (const auto& t : targets) {
            if (value.size() > t.second.maximumUpdateValueLength) {
                return false;
            }
        }
        if (m_inFlight + targets.size() > b->m_txCapacity) {
            m_wantsReady = true;
            return false;
        }
        std::weak_ptr<ManagerImpl> weak = shared_from_this();
        auto* queue = &m_queue;
        for (const auto& t : targets) {
            ++m_inFlight;
            b->m_bus->post(
                [side = b->m_busSide, token = t.first, value, weak, queue](sdbus::IConnection&) {
                    auto done = [weak, queue] {
                        queue->post([weak] {
                            if (auto self = weak.lock()) {
                                self->written();
                            }
                        });
                    };
                    auto it = side->sockets.find(token);
                    if (it == side->sockets.end()) {
                        done();
                        return;
                    }
                    it->second.waiting.emplace_back(value, done);
                    side->pump(token);
                    side->watchSocket(token);
                });
        }
        return true;
    }

    std::vector<BleCentral> subscribedCentrals(
        const std::string& characteristicUuid) const override {
        const auto characteristic = normalizedUuid(characteristicUuid);
        std::vector<BleCentral> out;
        for (const auto& [token, sub] : m_subscriptions) {
            if (sub.characteristic == characteristic) {
                out.push_back(sub.central);
            }
        }
        return out;
    }

    // Backend side (main queue).
    bool publishes(const std::string& characteristic, bool notifyingOnly = false) const {
        return holdsCharacteristic(m_published, characteristic, notifyingOnly);
    }
    void postState() {
        auto b = m_backend.lock();
        if (!b) {
            return;
        }
        toDelegate([state = b->m_state](BlePeripheralManagerDelegate& d) {
            d.peripheralManagerDidUpdateState(state);
        });
    }
    // The radio left the powered-on state: the services and their
    // subscriptions are gone, without reports.
    void dropAll(BluezBackend& b) {
        m_published.clear();
        m_subscriptions.clear();
        withdraw(b);
    }
    // A device asks to subscribe: only a device this central has connected may.
    void subscribeRequest(BluezBackend& b, std::uint64_t token, const std::string& characteristic,
                          const std::string& devicePath, std::uint16_t mtu) {
        auto p = b.peripheralWithPath(devicePath);
        const bool allowed = b.m_state == BleManagerState::poweredOn &&
                             publishes(characteristic, true) && p &&
                             p->m_state == BlePeripheral::ConnectionState::connected;
        auto side = b.m_busSide;
        const int manager = m_id;
        std::weak_ptr<ManagerImpl> weak = shared_from_this();
        auto* queue = &m_queue;
        b.m_bus->post([side, token, allowed, manager, weak, queue](sdbus::IConnection&) {
            auto it = side->pending.find(token);
            if (it == side->pending.end()) {
                return;  // withdrawn meanwhile
            }
            auto pending = std::move(it->second);
            side->pending.erase(it);
            if (!allowed) {
                pending.result.returnError(sdbus::Error(
                    "org.bluez.Error.NotPermitted", "Only the connected device may subscribe."));
                return;
            }
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) !=
                0) {
                pending.result.returnError(
                    sdbus::Error("org.bluez.Error.Failed", "No socket for the notifications."));
                return;
            }
            pending.result.returnResults(sdbus::UnixFd(pair[1], sdbus::adopt_fd), pending.mtu);
            auto* s = side.get();
            auto ended = [s, token, weak, queue] {
                // Whatever bluetoothd said before it closed the socket (the
                // end of the link) reaches the kit first.
                s->bus->call(kBluez, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr,
                             std::chrono::milliseconds(2000),
                             [weak, queue, token](sdbus::MethodReply*, const BluezBus::CallError*) {
                                 queue->post([weak, token] {
                                     if (auto self = weak.lock()) {
                                         self->subscriptionEnded(token);
                                     }
                                 });
                             });
            };
            side->sockets[token] = BusSide::Socket{pair[0], manager, {}, ended};
            side->watchSocket(token);
        });
        if (!allowed) {
            return;
        }
        const BleCentral central{p->identifier(), mtu > 3 ? std::size_t(mtu - 3) : std::size_t(20)};
        m_subscriptions[token] = Subscription{central, characteristic};
        toDelegate([central, characteristic](BlePeripheralManagerDelegate& d) {
            d.peripheralManagerDidSubscribe(central, characteristic);
        });
    }
    void subscriptionEnded(std::uint64_t token) {
        auto it = m_subscriptions.find(token);
        if (it == m_subscriptions.end()) {
            return;
        }
        const auto sub = it->second;
        m_subscriptions.erase(it);
        toDelegate([sub](BlePeripheralManagerDelegate& d) {
            d.peripheralManagerDidUnsubscribe(sub.central, sub.characteristic);
        });
    }

  private:
    struct Subscription {
        BleCentral central;
        std::string characteristic;
    };

    std::string root() const { return "/org/quellarion/gatt/app" + std::to_string(m_id); }

    void written() {
        if (m_inFlight > 0) {
            --m_inFlight;
        }
        auto b = m_backend.lock();
        if (b && m_wantsReady && m_inFlight < b->m_txCapacity) {
            m_wantsReady = false;
            if (auto d = m_delegate.lock()) {
                d->peripheralManagerIsReadyToUpdateSubscribers();
            }
        }
    }

    // Withdraws the application: unregistered, its objects and sockets gone.
    void withdraw(BluezBackend& b, bool reporting = true) {
        ++m_generation;
        m_registered = false;
        auto adds = std::move(m_waitingAdds);
        m_waitingAdds.clear();
        for (const auto& uuid : reporting ? adds : std::vector<std::string>{}) {
            toDelegate([uuid](BlePeripheralManagerDelegate& d) {
                d.peripheralManagerDidAddService(
                    uuid, BleError{BleError::Code::poweredOff, "The service was withdrawn."});
            });
        }
        if (!b.m_bus) {
            return;
        }
        b.m_bus->post([side = b.m_busSide, manager = m_id, root = root(),
                       adapter = b.m_adapterPath.value_or(""),
                       timeout = b.m_options.callTimeout](sdbus::IConnection&) {
            side->closeSocketsOf(manager);
            auto it = side->apps.find(manager);
            if (it == side->apps.end()) {
                return;
            }
            side->apps.erase(it);
            if (!adapter.empty()) {
                side->unregisterApplication(adapter, root, timeout);
            }
        });
    }

    // (Re)registers the application with every published service. One
    // registration at a time; services added meanwhile go with the next.
    void registerApplication(BluezBackend& b) {
        if (m_registering) {
            m_again = true;
            return;
        }
        if (!b.m_adapterPath || !b.m_bus) {
            return;
        }
        m_registering = true;
        m_again = false;
        auto adds = std::move(m_waitingAdds);
        m_waitingAdds.clear();
        const auto generation = m_generation;
        std::weak_ptr<ManagerImpl> weak = shared_from_this();
        auto* queue = &m_queue;
        b.m_bus->post([side = b.m_busSide, manager = m_id, root = root(),
                       adapter = *b.m_adapterPath, services = m_published,
                       timeout = b.m_options.callTimeout, weak, queue, adds,
                       generation](sdbus::IConnection& connection) {
            auto finish = [weak, queue, adds, generation](std::optional<BluezBus::CallError> e) {
                queue->post([weak, adds, generation, e] {
                    if (auto self = weak.lock()) {
                        self->registered(adds, generation, e);
                    }
                });
            };
            const bool wasRegistered = side->apps.count(manager) > 0;
            side->apps.erase(manager);
            if (wasRegistered) {
                side->unregisterApplication(adapter, root, timeout);
            }
            BusSide::App app;
            try {
                auto rootObject = sdbus::createObject(connection, root);
                rootObject->addObjectManager();
                rootObject->finishRegistration();
                app.objects.push_back(std::move(rootObject));
                int s = 0;
                for (const auto& service : services) {
                    const auto svcPath = root + "/service" + std::to_string(s++);
                    auto svc = sdbus::createObject(connection, svcPath);
                    svc->registerProperty("UUID")
                        .onInterface(kGattService)
                        .withGetter([u = lowerUuid(service.uuid)] { return u; });
                    svc->registerProperty("Primary")
                        .onInterface(kGattService)
                        .withGetter([p = service.primary] { return p; });
                    svc->finishRegistration();
                    app.objects.push_back(std::move(svc));
                    int c = 0;
                    for (const auto& characteristic : service.characteristics) {
                        const auto charPath = svcPath + "/char" + std::to_string(c++);
                        auto chr = sdbus::createObject(connection, charPath);
                        chr->registerProperty("UUID")
                            .onInterface(kGattCharacteristic)
                            .withGetter([u = lowerUuid(characteristic.uuid)] { return u; });
                        chr->registerProperty("Service")
                            .onInterface(kGattCharacteristic)
                            .withGetter([svcPath] { return sdbus::ObjectPath(svcPath); });
                        chr->registerProperty("Flags")
                            .onInterface(kGattCharacteristic)
                            .withGetter([f = flagsOf(characteristic)] { return f; });
                        // Present so that bluetoothd hands each subscriber over
                        // with AcquireNotify (who it is, its MTU).
                        chr->registerProperty("NotifyAcquired")
                            .onInterface(kGattCharacteristic)
                            .withGetter([] { return false; });
                        auto* sideRaw = side.get();
                        chr->registerMethod("AcquireNotify")
                            .onInterface(kGattCharacteristic)
                            .withInputParamNames("options")
                            .withOutputParamNames("fd", "mtu")
                            .implementedAs([sideRaw, weak, queue, manager,
                                            uuid = characteristic.uuid](
                                               Results&& result,
                                               std::map<std::string, sdbus::Variant> options) {
                                std::string device;
                                std::uint16_t mtu = 23;
                                try {
                                    auto d = options.find("device");
                                    if (d != options.end() &&
                                        d->second.containsValueOfType<sdbus::ObjectPath>()) {
                                        device = d->second.get<sdbus::ObjectPath>();
                                    }
                                    auto m = options.find("mtu");
                                    if (m != options.end() &&
                                        m->second.containsValueOfType<std::uint16_t>()) {
                                        mtu = m->second.get<std::uint16_t>();
                                    }
                                } catch (const std::exception&) {
                                    device.clear();
                                }
                                if (device.empty()) {
                                    result.returnError(sdbus::Error("org.bluez.Error.NotPermitted",
                                                                    "The subscriber is unknown."));
                                    return;
                                }
                                const auto token = ++sideRaw->nextToken;
                                sideRaw->pending[token] =
                                    BusSide::Pending{std::move(result), mtu, manager};
                                queue->post([weak, token, uuid, device, mtu] {
                                    auto self = weak.lock();
                                    auto b = self ? self->m_backend.lock() : nullptr;
                                    if (b) {
                                        self->subscribeRequest(*b, token, uuid, device, mtu);
                                    }
                                });
                            });
                        // Without the subscriber's identity nobody may subscribe.
                        chr->registerMethod("StartNotify")
                            .onInterface(kGattCharacteristic)
                            .implementedAs([] {
                                throw sdbus::Error("org.bluez.Error.NotPermitted",
                                                   "Subscribe by acquiring the notifications.");
                            });
                        chr->registerMethod("StopNotify")
                            .onInterface(kGattCharacteristic)
                            .implementedAs([] {});
                        chr->finishRegistration();
                        app.objects.push_back(std::move(chr));
                    }
                }
            } catch (const sdbus::Error& e) {
                finish(BluezBus::CallError{e.getName(), e.getMessage()});
                return;
            }
            side->apps[manager] = std::move(app);
            side->bus->call(
                kBluez, adapter, kGattManager, "RegisterApplication",
                [root](sdbus::MethodCall& m) {
                    m << sdbus::ObjectPath(root) << std::map<std::string, sdbus::Variant>{};
                },
                timeout,
                [finish](sdbus::MethodReply*, const BluezBus::CallError* error) {
                    finish(error ? std::optional<BluezBus::CallError>(*error) : std::nullopt);
                });
        });
    }

    void registered(const std::vector<std::string>& adds, std::uint64_t generation,
                    const std::optional<BluezBus::CallError>& error) {
        m_registering = false;
        auto b = m_backend.lock();
        if (generation != m_generation) {
            for (const auto& uuid : adds) {
                toDelegate([uuid](BlePeripheralManagerDelegate& d) {
                    d.peripheralManagerDidAddService(
                        uuid, BleError{BleError::Code::poweredOff, "The service was withdrawn."});
                });
            }
        } else {
            m_registered = !error;
            for (const auto& uuid : adds) {
                std::optional<BleError> e;
                if (error) {
                    e = callError(BleError::Code::unknown, "The service was not published", *error);
                }
                toDelegate([uuid, e](BlePeripheralManagerDelegate& d) {
                    d.peripheralManagerDidAddService(uuid, e);
                });
            }
        }
        if (m_again && b && !m_published.empty() && b->m_state == BleManagerState::poweredOn) {
            registerApplication(*b);
        }
    }

    template <class F>
    void toDelegate(F&& f) {
        std::weak_ptr<ManagerImpl> weak = shared_from_this();
        m_queue.post([weak, fn = std::forward<F>(f)] {
            auto self = weak.lock();
            auto d = self ? self->m_delegate.lock() : nullptr;
            if (d) {
                fn(*d);
            }
        });
    }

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

// ---------------------------------------------------------------- central operations

void BluezBackend::CentralImpl::scanForPeripherals(
    const std::optional<std::vector<std::string>>& serviceUuids, ScanOptions options) {
    auto b = m_backend.lock();
    if (!b || b->m_state != BleManagerState::poweredOn || !b->m_adapterPath) {
        return;
    }
    const bool running = m_scanning;
    m_scanning = true;
    ++m_scanGeneration;
    m_filter = serviceUuids;
    m_allowDuplicates = options.allowDuplicates;
    m_reported.clear();
    std::vector<std::string> uuids;
    if (serviceUuids) {
        for (const auto& u : *serviceUuids) {
            uuids.push_back(lowerUuid(u));
        }
    }
    b->m_bus->post([bus = b->m_bus.get(), adapter = *b->m_adapterPath, uuids,
                    duplicates = options.allowDuplicates, running,
                    timeout = b->m_options.callTimeout](sdbus::IConnection&) {
        bus->call(
            kBluez, adapter, kAdapter, "SetDiscoveryFilter",
            [uuids, duplicates](sdbus::MethodCall& m) {
                std::map<std::string, sdbus::Variant> filter;
                filter["Transport"] = sdbus::Variant(std::string("le"));
                filter["DuplicateData"] = sdbus::Variant(duplicates);
                if (!uuids.empty()) {
                    filter["UUIDs"] = sdbus::Variant(uuids);
                }
                m << filter;
            },
            timeout, [](sdbus::MethodReply*, const BluezBus::CallError*) {});
        if (!running) {
            // "InProgress" (another session of ours is on) is as good as started.
            bus->call(kBluez, adapter, kAdapter, "StartDiscovery", nullptr, timeout,
                      [](sdbus::MethodReply*, const BluezBus::CallError*) {});
        }
    });
}

void BluezBackend::CentralImpl::stopScan() {
    if (!m_scanning) {
        return;
    }
    scanEnded();
    auto b = m_backend.lock();
    if (!b || !b->m_adapterPath) {
        return;
    }
    b->m_bus->post([bus = b->m_bus.get(), adapter = *b->m_adapterPath,
                    timeout = b->m_options.callTimeout](sdbus::IConnection&) {
        bus->call(kBluez, adapter, kAdapter, "StopDiscovery", nullptr, timeout,
                  [](sdbus::MethodReply*, const BluezBus::CallError*) {});
    });
}

void BluezBackend::CentralImpl::advertisement(const std::shared_ptr<PeripheralImpl>& peripheral,
                                              BleAdvertisement ad, int rssi) {
    if (!m_scanning) {
        return;
    }
    if (m_filter && !m_filter->empty() &&
        std::none_of(m_filter->begin(), m_filter->end(),
                     [&ad](const std::string& u) { return containsUuid(ad.serviceUuids, u); })) {
        return;
    }
    if (!m_allowDuplicates && !m_reported.insert(peripheral->identifier()).second) {
        return;
    }
    auto b = m_backend.lock();
    if (!b) {
        return;
    }
    std::weak_ptr<BluezBackend> weak = b;
    b->m_queue.post([weak, peripheral, ad = std::move(ad), rssi, generation = m_scanGeneration] {
        auto self = weak.lock();
        if (!self || !self->m_central->m_scanning ||
            self->m_central->m_scanGeneration != generation) {
            return;  // the scan stopped or was replaced meanwhile
        }
        self->m_central->m_events.deliver(
            BleCentralEventDispatcher::Discovered{peripheral, ad, rssi});
    });
}

// Calls `method` on the device's object; `then` gets the call's error on the
// main queue, unless the peripheral or the backend is gone or its link has moved
// on meanwhile.
template <class F>
void BluezBackend::CentralImpl::callDevice(BluezBackend& b,
                                           const std::shared_ptr<PeripheralImpl>& p,
                                           const char* method, std::chrono::milliseconds timeout,
                                           F then) {
    const auto generation = p->m_linkGeneration;
    std::weak_ptr<PeripheralImpl> weakP = p;
    std::weak_ptr<BluezBackend> weakB = b.weak_from_this();
    auto* queue = &b.m_queue;
    b.m_bus->post([bus = b.m_bus.get(), path = p->m_path, method = std::string(method), timeout,
                   weakP, weakB, queue, generation, then](sdbus::IConnection&) {
        bus->call(kBluez, path, kDevice, method, nullptr, timeout,
                  [weakP, weakB, queue, generation, then](sdbus::MethodReply*,
                                                          const BluezBus::CallError* error) {
                      std::optional<BluezBus::CallError> e;
                      if (error) {
                          e = *error;
                      }
                      queue->post([weakP, weakB, generation, then, e] {
                          auto p = weakP.lock();
                          auto b = weakB.lock();
                          if (p && b && p->m_linkGeneration == generation) {
                              then(p, *b, e);
                          }
                      });
                  });
    });
}

void BluezBackend::CentralImpl::connect(const std::shared_ptr<BlePeripheral>& peripheral,
                                        ConnectOptions) {
    auto b = m_backend.lock();
    if (!b || b->m_state != BleManagerState::poweredOn || !peripheral) {
        return;
    }
    auto it = b->m_peripherals.find(normalizedUuid(peripheral->identifier()));
    if (it == b->m_peripherals.end() || it->second.get() != peripheral.get()) {
        return;  // not one of ours
    }
    auto p = it->second;
    if (p->m_state != BlePeripheral::ConnectionState::disconnected) {
        return;
    }
    p->m_state = BlePeripheral::ConnectionState::connecting;
    p->linkChanged();
    if (p->m_path.empty()) {
        p->m_waitingForObject = true;  // connects once bluetoothd sees the device
        return;
    }
    callDevice(
        *b, p, "Connect", b->m_options.connectTimeout,
        [](const std::shared_ptr<PeripheralImpl>& p, BluezBackend& b,
           std::optional<BluezBus::CallError> e) {
            if (p->m_state != BlePeripheral::ConnectionState::connecting) {
                return;  // cancelled, or the radio went off meanwhile
            }
            const auto* props = b.m_tree.properties(p->m_path, kDevice);
            if (!e && !Tree::boolean(props, "Connected").value_or(false)) {
                e = BluezBus::CallError{"org.bluez.Error.Failed",
                                        "the link ended while connecting"};
            }
            if (e) {
                p->m_state = BlePeripheral::ConnectionState::disconnected;
                p->linkChanged();
                b.m_central->m_events.deliver(BleCentralEventDispatcher::FailedToConnect{
                    p, callError(BleError::Code::connectionFailed, "The connection failed", *e)});
                return;
            }
            p->m_state = BlePeripheral::ConnectionState::connected;
            p->linkChanged();
            b.m_central->m_events.deliver(BleCentralEventDispatcher::Connected{p});
        });
}

void BluezBackend::CentralImpl::cancelPeripheralConnection(
    const std::shared_ptr<BlePeripheral>& peripheral) {
    auto b = m_backend.lock();
    if (!b || !peripheral) {
        return;
    }
    auto it = b->m_peripherals.find(normalizedUuid(peripheral->identifier()));
    if (it == b->m_peripherals.end() || it->second.get() != peripheral.get()) {
        return;
    }
    auto p = it->second;
    using S = BlePeripheral::ConnectionState;
    if (p->m_state == S::disconnected || p->m_state == S::disconnecting) {
        return;
    }
    const bool wasConnecting = p->m_state == S::connecting;
    p->m_waitingForObject = false;
    if (wasConnecting) {
        p->m_state = S::disconnected;
        p->linkChanged();
        m_events.post(BleCentralEventDispatcher::Disconnected{p, std::nullopt});
    } else {
        p->m_state = S::disconnecting;
    }
    if (p->m_path.empty()) {
        return;
    }
    callDevice(*b, p, "Disconnect", b->m_options.callTimeout,
               [](const std::shared_ptr<PeripheralImpl>& p, BluezBackend& b,
                  std::optional<BluezBus::CallError>) {
                   if (p->m_state == BlePeripheral::ConnectionState::disconnecting) {
                       p->m_state = BlePeripheral::ConnectionState::disconnected;
                       p->linkChanged();
                       b.m_central->m_events.deliver(
                           BleCentralEventDispatcher::Disconnected{p, std::nullopt});
                   }
               });
}

std::vector<std::shared_ptr<BlePeripheral>> BluezBackend::CentralImpl::retrievePeripherals(
    const std::vector<std::string>& withIdentifiers) {
    std::vector<std::shared_ptr<BlePeripheral>> out;
    auto b = m_backend.lock();
    if (!b) {
        return out;
    }
    for (const auto& wanted : withIdentifiers) {
        const auto id = normalizedUuid(wanted);
        auto known = b->m_peripherals.find(id);
        if (known != b->m_peripherals.end()) {
            out.push_back(known->second);
            continue;
        }
        for (const auto& path : b->m_tree.pathsWith(kDevice)) {
            if (b->onOurAdapter(path) && b->identifierOf(path) == id) {
                out.push_back(b->peripheralAt(path));
                break;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------- backend

std::shared_ptr<BluezBackend> BluezBackend::create(MainQueue& queue, Options options) {
    std::shared_ptr<BluezBackend> backend(new BluezBackend(queue, std::move(options)));
    backend->m_central = std::make_shared<CentralImpl>(backend, queue);
    backend->start();
    return backend;
}

BluezBackend::BluezBackend(MainQueue& queue, Options options)
    : m_queue(queue),
      m_options(std::move(options)),
      m_txCapacity(m_options.transmitQueueCapacity) {}

BluezBackend::~BluezBackend() {
    stop();
}

void BluezBackend::stop() {
    if (m_bus) {
        m_bus->stop();
    }
}

BluezBackend::Unusable BluezBackend::probeSystemBus(std::chrono::milliseconds bound) {
    if (!BluezBus::systemBusMayExist()) {
        return Unusable::noBus;
    }
    std::unique_ptr<sdbus::IConnection> connection;
    try {
        connection = sdbus::createSystemBusConnection();
    } catch (const std::exception&) {
        return Unusable::noBus;
    }
    try {
        auto proxy =
            sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        bool has = false;
        proxy->callMethod("NameHasOwner")
            .onInterface("org.freedesktop.DBus")
            .withTimeout(bound)
            .withArguments(kBluez)
            .storeResultsTo(has);
        return has ? Unusable::none : Unusable::noBluetoothd;
    } catch (const std::exception&) {
        return Unusable::noAnswer;
    }
}

std::string BluezBackend::unusableLine(Unusable why) {
    switch (why) {
        case Unusable::none:
            return "";
        case Unusable::noBus:
            return "Bluetooth is unsupported: there is no D-Bus system bus to reach bluetoothd on";
        case Unusable::noBluetoothd:
            return "Bluetooth is unsupported: bluetoothd (org.bluez) is not on the D-Bus system "
                   "bus; is the bluetooth service running?";
        case Unusable::noAdapter:
            return "Bluetooth is unsupported: bluetoothd offers no Bluetooth adapter";
        case Unusable::refused:
            return "Bluetooth is unauthorized: the D-Bus system bus policy refuses this user "
                   "access to bluetoothd (root or a member of the bluetooth group may use it)";
        case Unusable::noAnswer:
            return "Bluetooth is unsupported: the D-Bus system bus did not say in time whether "
                   "bluetoothd is on it";
    }
    return "";
}

template <class F>
void BluezBackend::toMain(F&& task) {
    m_queue.post([weak = weak_from_this(), fn = std::forward<F>(task)]() mutable {
        if (auto self = weak.lock()) {
            fn(*self);
        }
    });
}

void BluezBackend::start() {
    std::string failure;
    m_bus = BluezBus::open(m_options.busAddress, &failure);
    m_busOpened = m_bus != nullptr;
    if (!m_bus) {
        // No bus to reach bluetoothd on: the platform has no Bluetooth.
        m_access = Access::absent;
        m_loaded = true;
        toMain([](BluezBackend& self) { self.updateState(); });
        return;
    }
    m_busSide = std::make_shared<BusSide>();
    m_busSide->bus = m_bus.get();
    m_bus->atStop([side = m_busSide] { side->releaseAll(); });
    subscribeSignals();
    loadTree();
}

void BluezBackend::subscribeSignals() {
    std::weak_ptr<BluezBackend> weak = weak_from_this();
    auto* queue = &m_queue;
    auto post = [weak, queue](auto fn) {
        queue->post([weak, fn = std::move(fn)]() mutable {
            if (auto self = weak.lock()) {
                fn(*self);
            }
        });
    };
    m_bus->post([post](sdbus::IConnection& connection) {
        connection.addMatch(
            "type='signal',sender='org.bluez'",
            [post](sdbus::Message& m) {
                const auto interface = m.getInterfaceName();
                const auto member = m.getMemberName();
                if (interface == kObjectManager && member == "InterfacesAdded") {
                    if (auto added = Tree::readInterfacesAdded(m)) {
                        post([a = std::move(*added)](BluezBackend& b) { b.onAdded(a); });
                    }
                } else if (interface == kObjectManager && member == "InterfacesRemoved") {
                    if (auto removed = Tree::readInterfacesRemoved(m)) {
                        post([r = std::move(*removed)](BluezBackend& b) { b.onRemoved(r); });
                    }
                } else if (interface == kProperties && member == "PropertiesChanged") {
                    if (auto changed = Tree::readPropertiesChanged(m)) {
                        post([c = std::move(*changed)](BluezBackend& b) { b.onChanged(c); });
                    }
                }
            },
            sdbus::floating_slot);
        connection.addMatch(
            "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
            "member='NameOwnerChanged',arg0='org.bluez'",
            [post](sdbus::Message& m) {
                try {
                    std::string name, before, after;
                    m >> name >> before >> after;
                    post([present = !after.empty()](BluezBackend& b) { b.onNameOwner(present); });
                } catch (const std::exception&) {
                }
            },
            sdbus::floating_slot);
    });
}

void BluezBackend::loadTree() {
    const auto generation = ++m_treeGeneration;
    std::weak_ptr<BluezBackend> weak = weak_from_this();
    auto* queue = &m_queue;
    m_bus->post([bus = m_bus.get(), weak, queue, generation,
                 timeout = m_options.callTimeout](sdbus::IConnection&) {
        bus->call(
            kBluez, "/", kObjectManager, "GetManagedObjects", nullptr, timeout,
            [weak, queue, generation](sdbus::MethodReply* reply, const BluezBus::CallError* error) {
                std::optional<Tree::Objects> objects;
                Access access = Access::granted;
                if (reply) {
                    objects = Tree::readManagedObjects(*reply);
                    if (!objects) {
                        access = Access::broken;
                    }
                } else if (error->name == "org.freedesktop.DBus.Error.AccessDenied" ||
                           error->name == "org.bluez.Error.NotAuthorized" ||
                           error->name == "org.bluez.Error.NotPermitted") {
                    access = Access::denied;
                } else if (error->name == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                           error->name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
                           error->name == "org.freedesktop.DBus.Error.UnknownObject" ||
                           error->name == "org.freedesktop.DBus.Error.UnknownMethod") {
                    access = Access::absent;
                } else {
                    access = Access::broken;
                }
                queue->post([weak, generation, objects = std::move(objects), access]() mutable {
                    auto self = weak.lock();
                    if (self && generation == self->m_treeGeneration) {
                        self->onTree(std::move(objects), access);
                    }
                });
            });
    });
}

void BluezBackend::onTree(std::optional<Tree::Objects> objects, Access access) {
    m_loaded = true;
    m_access = access;
    m_tree.reset(objects ? std::move(*objects) : Tree::Objects{});
    chooseAdapter();
    for (auto& [id, p] : m_peripherals) {
        p->m_path.clear();
    }
    for (const auto& path : m_tree.pathsWith(kDevice)) {
        if (onOurAdapter(path)) {
            auto found = m_peripherals.find(identifierOf(path));
            if (found != m_peripherals.end()) {
                found->second->m_path = path;
            }
        }
    }
    updateState();
}

void BluezBackend::chooseAdapter() {
    m_adapterPath.reset();
    m_adapterAddress.clear();
    for (const auto& path : m_tree.pathsWith(kAdapter)) {
        if (m_options.adapter && path != "/org/bluez/" + *m_options.adapter) {
            continue;
        }
        m_adapterPath = path;
        const auto* props = m_tree.properties(path, kAdapter);
        m_adapterAddress = Tree::text(props, "Address").value_or(path);
        return;
    }
}

BleManagerState BluezBackend::computeState() const {
    if (!m_loaded) {
        return BleManagerState::unknown;
    }
    switch (unusable()) {
        case Unusable::refused:
            return BleManagerState::unauthorized;
        case Unusable::noBus:
        case Unusable::noBluetoothd:
        case Unusable::noAdapter:
        case Unusable::noAnswer:
            return BleManagerState::unsupported;
        case Unusable::none:
            break;
    }
    if (m_access != Access::granted) {
        return BleManagerState::unknown;  // a tree that could not be read, or none yet
    }
    const auto* props = m_tree.properties(*m_adapterPath, kAdapter);
    const auto power = Tree::text(props, "PowerState");
    if (power && (*power == "off-enabling" || *power == "on-disabling")) {
        return BleManagerState::resetting;
    }
    const auto powered = Tree::boolean(props, "Powered");
    if (!powered) {
        return BleManagerState::unknown;
    }
    return *powered ? BleManagerState::poweredOn : BleManagerState::poweredOff;
}

BluezBackend::Unusable BluezBackend::unusable() const {
    if (!m_loaded) {
        return Unusable::none;
    }
    switch (m_access) {
        case Access::denied:
            return Unusable::refused;
        case Access::absent:
            return m_busOpened ? Unusable::noBluetoothd : Unusable::noBus;
        case Access::granted:
            return m_adapterPath ? Unusable::none : Unusable::noAdapter;
        case Access::broken:
        case Access::unknown:
            return Unusable::none;
    }
    return Unusable::none;
}

void BluezBackend::updateState() {
    // One line for each new cause: a state that stays for the same reason is
    // not logged again.
    const auto why = unusable();
    if (why != m_logged) {
        m_logged = why;
        if (why != Unusable::none && m_options.log) {
            m_options.log(unusableLine(why));
        }
    }
    const auto next = computeState();
    if (next == m_state) {
        return;
    }
    const bool leaving = m_state == BleManagerState::poweredOn;
    m_state = next;
    if (leaving) {
        leavePoweredOn();
    }
    m_central->m_events.post(BleCentralEventDispatcher::StateChanged{next});
    for (const auto& m : liveManagers()) {
        m->postState();
    }
}

// The radio left the powered-on state: every link, the scan and the phone's
// services end, and the kit hears only the state.
void BluezBackend::leavePoweredOn() {
    m_central->scanEnded();
    for (auto& [id, p] : m_peripherals) {
        if (p->m_state != BlePeripheral::ConnectionState::disconnected) {
            p->m_state = BlePeripheral::ConnectionState::disconnected;
            p->m_waitingForObject = false;
            p->linkChanged();
        }
    }
    for (const auto& m : liveManagers()) {
        m->dropAll(*this);
    }
}

void BluezBackend::onAdded(const Tree::Added& added) {
    m_tree.apply(added);
    if (added.interfaces.count(kAdapter) && !m_adapterPath) {
        m_access = Access::granted;  // we see it, so the bus lets us talk to it
        m_loaded = true;
        chooseAdapter();
        updateState();
    }
    if (added.interfaces.count(kDevice) && onOurAdapter(added.path)) {
        auto p = m_peripherals.find(identifierOf(added.path));
        if (p != m_peripherals.end()) {
            p->second->m_path = added.path;
            if (p->second->m_waitingForObject &&
                p->second->m_state == BlePeripheral::ConnectionState::connecting) {
                // Retry the connection now that the device has an object.
                auto peripheral = p->second;
                peripheral->m_waitingForObject = false;
                peripheral->m_state = BlePeripheral::ConnectionState::disconnected;
                m_central->connect(peripheral, {});
            }
        }
        const auto* props = m_tree.properties(added.path, kDevice);
        if (Tree::integer(props, "RSSI")) {
            deviceSeen(added.path);
        }
    }
}

void BluezBackend::onRemoved(const Tree::Removed& removed) {
    const bool adapterGone =
        m_adapterPath && removed.path == *m_adapterPath &&
        std::count(removed.interfaces.begin(), removed.interfaces.end(), kAdapter) > 0;
    const bool deviceGone =
        std::count(removed.interfaces.begin(), removed.interfaces.end(), kDevice) > 0;
    std::shared_ptr<PeripheralImpl> p = deviceGone ? peripheralWithPath(removed.path) : nullptr;
    m_tree.apply(removed);
    if (p) {
        p->m_path.clear();
        if (p->m_state == BlePeripheral::ConnectionState::connecting) {
            p->m_waitingForObject = true;  // waits for the device to come back
        } else {
            linkEnded(p, "The device is gone.");
        }
    }
    if (adapterGone) {
        // Why it went (unplugged, or the bus no longer lets us see it) is in
        // the fresh tree.
        loadTree();
    }
}

// A connected link ended (or a disconnect we asked for finished): the kit hears
// of it as lost with `reason`, or, when it asked, as a plain disconnect.
void BluezBackend::linkEnded(const std::shared_ptr<PeripheralImpl>& p, const char* reason) {
    using S = BlePeripheral::ConnectionState;
    if (p->m_state != S::connected && p->m_state != S::disconnecting) {
        return;
    }
    const bool cancelled = p->m_state == S::disconnecting;
    p->m_state = S::disconnected;
    p->linkChanged();
    m_central->m_events.post(BleCentralEventDispatcher::Disconnected{
        p, cancelled ? std::nullopt
                     : std::optional<BleError>(BleError{BleError::Code::connectionLost, reason})});
}

void BluezBackend::onChanged(const Tree::Changed& changed) {
    m_tree.apply(changed);
    if (m_adapterPath && changed.path == *m_adapterPath && changed.interface == kAdapter) {
        updateState();
        return;
    }
    if (changed.interface == kDevice) {
        auto p = peripheralWithPath(changed.path);
        auto connected = changed.changed.find("Connected");
        if (p && connected != changed.changed.end() &&
            std::holds_alternative<bool>(connected->second) && !std::get<bool>(connected->second)) {
            linkEnded(p, "The specified device has disconnected from us.");
        }
        auto resolved = changed.changed.find("ServicesResolved");
        if (p && resolved != changed.changed.end() &&
            std::holds_alternative<bool>(resolved->second) && std::get<bool>(resolved->second)) {
            p->servicesResolved();
        }
        if (changed.changed.count("RSSI") && onOurAdapter(changed.path)) {
            deviceSeen(changed.path);
        }
        return;
    }
    if (changed.interface == kGattCharacteristic) {
        auto value = changed.changed.find("Value");
        if (value == changed.changed.end() ||
            !std::holds_alternative<std::vector<std::uint8_t>>(value->second)) {
            return;
        }
        for (auto& [id, p] : m_peripherals) {
            if (!p->m_path.empty() && isUnder(changed.path, p->m_path)) {
                p->valueChanged(changed.path, std::get<std::vector<std::uint8_t>>(value->second));
                return;
            }
        }
    }
}

void BluezBackend::onNameOwner(bool present) {
    if (present) {
        loadTree();
        return;
    }
    ++m_treeGeneration;  // an answer of the one that left is stale
    m_loaded = true;
    m_access = Access::absent;
    m_tree.reset({});
    m_adapterPath.reset();
    for (auto& [id, p] : m_peripherals) {
        p->m_path.clear();
    }
    updateState();
}

void BluezBackend::deviceSeen(const std::string& path) {
    const auto* props = m_tree.properties(path, kDevice);
    const auto rssi = Tree::integer(props, "RSSI");
    if (!rssi) {
        return;
    }
    if (m_state != BleManagerState::poweredOn || !m_central->m_scanning) {
        // Another program's scan: only a device the kit knows keeps the value.
        if (auto known = peripheralWithPath(path)) {
            known->m_lastRssi = static_cast<int>(*rssi);
        }
        return;
    }
    auto p = peripheralAt(path);
    p->m_lastRssi = static_cast<int>(*rssi);
    BleAdvertisement ad;
    ad.localName = Tree::text(props, "Name");
    for (const auto& u : Tree::texts(props, "UUIDs").value_or(std::vector<std::string>{})) {
        if (isUuidText(u)) {
            ad.serviceUuids.push_back(normalizedUuid(u));
        }
    }
    m_central->advertisement(p, std::move(ad), static_cast<int>(*rssi));
}

bool BluezBackend::onOurAdapter(const std::string& devicePath) const {
    if (!m_adapterPath) {
        return false;
    }
    const auto* props = m_tree.properties(devicePath, kDevice);
    if (auto adapter = Tree::text(props, "Adapter")) {
        return *adapter == *m_adapterPath;
    }
    return isUnder(devicePath, *m_adapterPath);
}

std::string BluezBackend::identifierOf(const std::string& devicePath) const {
    const auto* props = m_tree.properties(devicePath, kDevice);
    auto address = Tree::text(props, "Address");
    if (!address) {
        address = addressInDevicePath(devicePath);
    }
    return bluezIdentifier(m_adapterAddress, address.value_or(devicePath));
}

std::shared_ptr<BluezBackend::PeripheralImpl> BluezBackend::peripheralAt(
    const std::string& devicePath) {
    const auto id = identifierOf(devicePath);
    auto& slot = m_peripherals[id];
    if (!slot) {
        slot = std::make_shared<PeripheralImpl>(weak_from_this(), m_queue, id);
    }
    slot->m_path = devicePath;
    return slot;
}

std::shared_ptr<BluezBackend::PeripheralImpl> BluezBackend::peripheralWithPath(
    const std::string& devicePath) const {
    for (const auto& [id, p] : m_peripherals) {
        if (p->m_path == devicePath) {
            return p;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<BluezBackend::ManagerImpl>> BluezBackend::liveManagers() const {
    return liveMembers(m_managers);
}

std::shared_ptr<BleCentralManager> BluezBackend::centralManager() {
    return m_central;
}

std::shared_ptr<BlePeripheralManager> BluezBackend::makePeripheralManager() {
    auto manager = std::make_shared<ManagerImpl>(weak_from_this(), m_queue, ++m_nextManager);
    addMember<ManagerImpl>(m_managers, manager);
    return manager;
}

bool BluezBackend::flush(std::chrono::milliseconds bound) {
    if (!m_bus) {
        return true;
    }
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    m_bus->post([bus = m_bus.get(), done, bound](sdbus::IConnection&) {
        bus->call(kBluez, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, bound,
                  [done](sdbus::MethodReply*, const BluezBus::CallError*) { done->set_value(); });
    });
    return future.wait_for(bound + std::chrono::milliseconds(500)) == std::future_status::ready;
}

std::size_t BluezBackend::pendingCalls() const {
    return m_bus ? m_bus->pendingCalls() : 0;
}

}  // namespace quellarion::platform
