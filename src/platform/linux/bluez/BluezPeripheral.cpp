/*
 * Gives one remote device its GATT side: discovery of services and characteristics, notifications
 * and signal strength. Discovery reads the backend's object tree and makes no bus call; only
 * setNotifyValue talks to bluetoothd, on the bus thread, with the answer coming back to the main
 * queue. Services must be discovered before characteristics, and those before notifications,
 * because each step fills the path map the next one looks in. linkChanged empties these maps, so a
 * new connection starts from discovery again. Results reach the delegate through report.
 */
#include "platform/linux/bluez/BluezPeripheral.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>

#include "platform/linux/bluez/BluezCommon.h"

namespace quellarion::platform {

namespace {

BleError notConnectedError() {
    return {BleError::Code::notConnected, "The peripheral is not connected."};
}

// Maps bluetoothd's flag names to a bit set; {"read", "notify"} gives read | notify. The encrypted
// and secure variants fold into the plain bit, so the result does not tell which security is
// needed, and unknown flags are skipped.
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

}  // namespace

// The delegate is looked up when the task runs, not when it is posted, so one set in between gets
// the call and a destroyed one gets none. shared_from_this needs the object to be owned by a
// shared_ptr.
template <class F>
void BluezBackend::PeripheralImpl::report(F&& f) {
    std::weak_ptr<PeripheralImpl> weak = shared_from_this();
    m_queue.post([weak, fn = std::forward<F>(f)] {
        auto self = weak.lock();
        auto d = self ? self->m_delegate.lock() : nullptr;
        if (d) {
            fn(*self, *d);
        }
    });
}

std::optional<std::string> BluezBackend::PeripheralImpl::name() const {
    auto b = m_backend.lock();
    // Without an object path there are no properties to read, and the stored name is all there is.
    if (!b || m_path.empty()) {
        return m_name;
    }
    const auto* props = b->m_tree.properties(m_path, kDevice);
    auto alias = Tree::text(props, "Alias");
    // bluetoothd falls back to the address ("AA-BB-...") for a device without a name.
    auto address = Tree::text(props, "Address");
    // An alias AA-BB-CC-DD-EE-FF for address AA:BB:CC:DD:EE:FF matches once the colons are
    // replaced and is dropped, so the result falls to Name, which may be absent too.
    if (alias && address) {
        auto dashed = *address;
        std::replace(dashed.begin(), dashed.end(), ':', '-');
        if (normalizedUuid(*alias) == normalizedUuid(dashed)) {
            alias.reset();
        }
    }
    return alias ? alias : Tree::text(props, "Name");
}

void BluezBackend::PeripheralImpl::setDelegate(std::weak_ptr<BlePeripheralDelegate> delegate) {
    m_delegate = std::move(delegate);
}

void BluezBackend::PeripheralImpl::discoverServices(
    const std::optional<std::vector<std::string>>& filter) {
    if (m_state != ConnectionState::connected) {
        report([](PeripheralImpl& self, BlePeripheralDelegate& d) {
            d.peripheralDidDiscoverServices(self, notConnectedError());
        });
        return;
    }
    // Queued before the check below, because servicesResolved answers only what is in the queue.
    m_serviceRequests.push_back(filter);
    auto b = m_backend.lock();
    const auto* props = b ? b->m_tree.properties(m_path, kDevice) : nullptr;
    if (Tree::boolean(props, "ServicesResolved").value_or(false)) {
        servicesResolved();
        return;
    }
    // One timer serves the whole queue: a request that arrives while it runs neither restarts nor
    // extends it, and when it fires all waiting requests fail together.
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

void BluezBackend::PeripheralImpl::discoverCharacteristics(
    const std::optional<std::vector<std::string>>& filter, const std::string& serviceUuid) {
    const auto service = normalizedUuid(serviceUuid);
    // service is captured by reference for use within this call only; the queued lambda takes its
    // own copy.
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
    // The service must have been discovered on this link, have a known path and still be in the
    // tree, as its object may have been removed since the discovery.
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
        // A characteristic belongs to the service whose object path its Service property holds.
        if (Tree::text(props, "Service").value_or("") != path->second) {
            continue;
        }
        auto uuid = Tree::text(props, "UUID");
        if (!uuid || !isUuidText(*uuid)) {
            continue;  // not readable as a characteristic: left out
        }
        BleCharacteristic c{
            normalizedUuid(*uuid),
            propertiesFromFlags(Tree::texts(props, "Flags").value_or(std::vector<std::string>{})),
            0};
        if (filter && !filter->empty() && !containsUuid(*filter, c.uuid)) {
            continue;
        }
        // The path is refreshed on a repeated discovery, but the list gets each UUID only once.
        // The key, service/characteristic, is the one setNotifyValue looks up.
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

void BluezBackend::PeripheralImpl::setNotifyValue(bool enabled, const std::string& serviceUuid,
                                                  const std::string& characteristicUuid) {
    const auto characteristic = normalizedUuid(characteristicUuid);
    // Early failures report this unchanged state along with the error.
    const bool was = m_notifying.count(characteristic) > 0;
    auto b = m_backend.lock();
    if (!b || m_state != ConnectionState::connected) {
        report([characteristic, was](PeripheralImpl& self, BlePeripheralDelegate& d) {
            d.peripheralDidUpdateNotificationState(self, characteristic, was, notConnectedError());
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
    // The path is copied into the task, since linkChanged may clear the map before the bus thread
    // runs it.
    b->m_bus->post([path = path->second, enabled, weak, queue, characteristic, generation, timeout,
                    bus = b->m_bus.get()](sdbus::IConnection&) {
        bus->call(kBluez, path, kGattCharacteristic, enabled ? "StartNotify" : "StopNotify",
                  nullptr, timeout,
                  [weak, queue, characteristic, generation, enabled](
                      sdbus::MethodReply*, const BluezBus::CallError* error) {
                      std::optional<BluezBus::CallError> e;
                      if (error) {
                          e = *error;
                      }
                      // m_notifying belongs to the main queue, so the bus thread only passes the
                      // answer on.
                      queue->post([weak, characteristic, generation, enabled, e] {
                          if (auto self = weak.lock()) {
                              self->notifyAnswered(characteristic, generation, enabled, e);
                          }
                      });
                  });
    });
}

void BluezBackend::PeripheralImpl::readRSSI() {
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
        // Without a recorded strength the 0 is only a filler, and the error tells the delegate so.
        report([](PeripheralImpl& self, BlePeripheralDelegate& d) {
            d.peripheralDidReadRSSI(
                self, 0,
                BleError{BleError::Code::unknown, "No signal strength is known for the link."});
        });
    }
}

// Answers all waiting discoveries together. discoverServices calls it when the services are
// already resolved; with nothing queued it returns without effect.
void BluezBackend::PeripheralImpl::servicesResolved() {
    auto b = m_backend.lock();
    if (!b || m_serviceRequests.empty() || m_state != ConnectionState::connected) {
        return;
    }
    m_resolve.cancel();
    // Taken out whole, and cleared because a moved-from vector has no guaranteed content; the next
    // request then starts with an empty queue.
    auto requests = std::move(m_serviceRequests);
    m_serviceRequests.clear();
    for (const auto& filter : requests) {
        for (const auto& svcPath : b->m_tree.pathsWith(kGattService)) {
            // The tree may hold services of other devices too, so only paths below this device's
            // own count.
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
            // A service already listed is kept, since replacing it would lose the characteristics
            // discovered for it.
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

void BluezBackend::PeripheralImpl::failServiceRequests(const BleError& error) {
    auto requests = std::move(m_serviceRequests);
    m_serviceRequests.clear();
    for (std::size_t i = 0; i < requests.size(); ++i) {
        report([error](PeripheralImpl& self, BlePeripheralDelegate& d) {
            d.peripheralDidDiscoverServices(self, error);
        });
    }
}

void BluezBackend::PeripheralImpl::notifyAnswered(const std::string& characteristic,
                                                  std::uint64_t generation, bool enabled,
                                                  const std::optional<BluezBus::CallError>& error) {
    if (generation != m_linkGeneration) {
        return;  // the link this request was made on has ended
    }
    if (error) {
        // Read again here rather than taken from the request, as another request may have been
        // answered meanwhile.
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

void BluezBackend::PeripheralImpl::valueChanged(const std::string& charPath,
                                                const std::vector<std::uint8_t>& value) {
    if (m_state != ConnectionState::connected) {
        return;
    }
    for (const auto& [key, path] : m_charPaths) {
        if (path != charPath) {
            continue;
        }
        // "S/C" gives "C": the delegate is told the characteristic without its service.
        const auto characteristic = key.substr(key.find('/') + 1);
        // Values are passed on only between the successful answers to StartNotify and StopNotify.
        if (!m_notifying.count(characteristic)) {
            return;
        }
        report([characteristic, value](PeripheralImpl& self, BlePeripheralDelegate& d) {
            d.peripheralDidUpdateValue(self, characteristic, value, std::nullopt);
        });
        return;
    }
}

// Set m_state first, then call this. Everything learned on the old link is dropped, and the raised
// generation voids its outstanding answers: one to a StartNotify sent under 4 is ignored once the
// counter is 5.
void BluezBackend::PeripheralImpl::linkChanged() {
    ++m_linkGeneration;
    m_services.clear();
    m_servicePaths.clear();
    m_charPaths.clear();
    m_notifying.clear();
    // The timer goes with the link; left running, it could fail requests made on the next one.
    m_resolve.cancel();
    if (!m_serviceRequests.empty()) {
        failServiceRequests(notConnectedError());
    }
}

}  // namespace quellarion::platform
