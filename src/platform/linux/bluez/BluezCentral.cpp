/*
 * Runs BLE scans and connections for the kit by turning its requests into bluetoothd calls. A
 * request is checked and its state changed on the main queue, then a task posted to the bus thread
 * makes the D-Bus call, and the answer to a connection call is posted back before it changes any
 * state. Two counters tie late work to what it was started for: the scan generation for
 * advertisements, the link generation for connection calls. Peripherals come from the backend's
 * map, and outcomes leave through the event dispatcher.
 */
#include "platform/linux/bluez/BluezCentral.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/BleService.h"
#include "platform/linux/bluez/BluezBus.h"
#include "platform/linux/bluez/BluezCommon.h"
#include "platform/linux/bluez/BluezPeripheral.h"

namespace quellarion::platform {

BleManagerState BluezBackend::CentralImpl::state() const {
    auto b = m_backend.lock();
    return b ? b->m_state : BleManagerState::unknown;
}

// Touches only local state; bluetoothd is told by stopScan. Raising the generation makes
// advertisements already queued fail the check in advertisement.
void BluezBackend::CentralImpl::scanEnded() {
    m_scanning = false;
    ++m_scanGeneration;
}

void BluezBackend::CentralImpl::scanForPeripherals(
    const std::optional<std::vector<std::string>>& serviceUuids, ScanOptions options) {
    auto b = m_backend.lock();
    if (!b || b->m_state != BleManagerState::poweredOn || !b->m_adapterPath) {
        return;
    }
    // The old value is kept before the flag is set: a scan that replaces a running one changes the
    // filter only and does not send StartDiscovery a second time.
    const bool running = m_scanning;
    m_scanning = true;
    // With the counter at 0, a first scan makes it 1, stopScan 2 and a second scan 3, so an
    // advertisement queued under 1 is dropped although m_scanning is true again.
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
        // The filter call is issued before StartDiscovery so that discovery starts with it. Its
        // answer is ignored, so after a refused filter only the check in advertisement narrows the
        // results.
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
    // Ending the scan locally comes first, so it holds even when the backend or the adapter is
    // gone and no StopDiscovery can be sent.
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
    // This runs after the filter, so an advertisement that does not match does not use up the
    // device's single report: if the first lacks the wanted UUID and the second has it, the second
    // is delivered.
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
    // Callers that change the link state must call linkChanged before this, because the generation
    // captured here decides whether the answer still counts.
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
                      // The error is copied because the queued task runs after this callback has
                      // returned; an empty optional means success.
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
    // The pointer is compared as well as the identifier, so a foreign object that bears a known
    // identifier is refused.
    auto it = b->m_peripherals.find(normalizedUuid(peripheral->identifier()));
    if (it == b->m_peripherals.end() || it->second.get() != peripheral.get()) {
        return;  // not one of ours
    }
    auto p = it->second;
    if (p->m_state != BlePeripheral::ConnectionState::disconnected) {
        return;
    }
    // State first, then linkChanged: the new generation makes the answer to an earlier Disconnect
    // void, so it cannot disturb this attempt.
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
            // A call that succeeded is not enough: the link may have dropped before this task ran,
            // so the tree's Connected property has the last word, and a missing one counts as
            // false.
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
    // An attempt in progress ends at once for the caller, while an established link stays
    // disconnecting until the call is answered.
    const bool wasConnecting = p->m_state == S::connecting;
    p->m_waitingForObject = false;
    if (wasConnecting) {
        p->m_state = S::disconnected;
        // This voids the pending Connect answer, so that it cannot report a failure or a
        // connection after the Disconnected event. It must come before callDevice, which captures
        // the new generation for the Disconnect call.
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
                   // After a cancelled attempt the state is already disconnected, so the event is
                   // not sent twice. The call's outcome is not looked at.
                   if (p->m_state == BlePeripheral::ConnectionState::disconnecting) {
                       p->m_state = BlePeripheral::ConnectionState::disconnected;
                       p->linkChanged();
                       b.m_central->m_events.deliver(
                           BleCentralEventDispatcher::Disconnected{p, std::nullopt});
                   }
               });
}

// The result follows the order of the request. An identifier that matches no device is skipped,
// and one asked for twice appears twice.
std::vector<std::shared_ptr<BlePeripheral>> BluezBackend::CentralImpl::retrievePeripherals(
    const std::vector<std::string>& withIdentifiers) {
    std::vector<std::shared_ptr<BlePeripheral>> out;
    auto b = m_backend.lock();
    if (!b) {
        return out;
    }
    for (const auto& wanted : withIdentifiers) {
        const auto id = normalizedUuid(wanted);
        // Known peripherals are tried first, since they can be found without an object in the
        // tree; otherwise the identifiers of the adapter's devices are computed path by path until
        // one matches.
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

}  // namespace quellarion::platform
