/*
 * Publishes local GATT services to bluetoothd over D-Bus and sends characteristic values to
 * subscribed centrals through sockets. State in the m_ members belongs to the main queue, while
 * exported objects, parked subscribe calls and sockets live in the shared BusSide and are touched
 * inside tasks posted to the bus; results hop back through the queue with weak pointers. Adding a
 * service exports the whole application again and ends in registered(), which reports the outcome.
 * A central subscribes through AcquireNotify, whose reply waits until subscribeRequest() has
 * decided on the main queue. The token given out there ties together the parked call, the socket
 * and the subscription.
 */
#include "platform/linux/bluez/BluezPeripheralManager.h"

#include <sys/socket.h>

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <exception>

#include "platform/linux/bluez/BluezBusSide.h"
#include "platform/linux/bluez/BluezCommon.h"
#include "platform/linux/bluez/BluezPeripheral.h"

namespace quellarion::platform {

namespace {

// The flags of one of the phone's characteristics as bluetoothd reads them.
std::vector<std::string> flagsOf(const BleCharacteristic& c) {
    // An encryption flag is given only beside its base flag: notify with notifyEncryptionRequired
    // yields "notify" and "encrypt-notify", while notifyEncryptionRequired alone yields nothing.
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

}  // namespace

// The delegate is looked up when the posted task runs, not when it is queued, so a report goes to
// whichever delegate is set by then and is dropped if the manager or delegate has gone. Callers
// are never re-entered. It needs shared_from_this(), so it must not be called during destruction.
template <class F>
void BluezBackend::ManagerImpl::toDelegate(F&& f) {
    std::weak_ptr<ManagerImpl> weak = shared_from_this();
    m_queue.post([weak, fn = std::forward<F>(f)] {
        auto self = weak.lock();
        auto d = self ? self->m_delegate.lock() : nullptr;
        if (d) {
            fn(*d);
        }
    });
}

// Passes false for reporting because a report would call shared_from_this(), which throws once the
// last owner is gone. The bus task that withdraw() posts captures copies instead of this object,
// so it may run after the destructor.
BluezBackend::ManagerImpl::~ManagerImpl() {
    if (auto b = m_backend.lock()) {
        withdraw(*b, false);
    }
}

BleManagerState BluezBackend::ManagerImpl::state() const {
    auto b = m_backend.lock();
    return b ? b->m_state : BleManagerState::unknown;
}

// The current state is posted at once, so a new delegate learns it without waiting for the next
// change.
void BluezBackend::ManagerImpl::setDelegate(std::weak_ptr<BlePeripheralManagerDelegate> delegate) {
    m_delegate = std::move(delegate);
    postState();
}

// Success and failure both arrive later through the delegate, under the normalized uuid. Without a
// backend the call ends with no report.
void BluezBackend::ManagerImpl::addService(const BleService& service) {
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
    // The uuid has to be in the list before registerApplication() runs, since that call takes the
    // list over. If a registration is already under way, or there is no adapter, the uuid stays
    // here for a later pass or for withdraw().
    m_waitingAdds.push_back(uuid);
    registerApplication(*b);
}

// Subscriptions are dropped without an unsubscribe report; when their sockets end later,
// subscriptionEnded() no longer finds the token and stays silent.
void BluezBackend::ManagerImpl::removeAllServices() {
    auto b = m_backend.lock();
    m_published.clear();
    m_subscriptions.clear();
    if (b) {
        withdraw(*b);
    }
}

// All or nothing: every refusal comes before the first value is queued. True means the value was
// handed to the bus, not that a central received it. Of the refusals, only the one for lack of
// room leads to a later ready report.
bool BluezBackend::ManagerImpl::updateValue(const std::vector<std::uint8_t>& value,
                                            const std::string& characteristicUuid,
                                            const std::vector<BleCentral>& centrals) {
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
        // An empty list of centrals means all subscribers of the characteristic. Only the caller's
        // identifier is normalized here, so the stored one must already be in that form.
        if (centrals.empty() || std::any_of(centrals.begin(), centrals.end(),
                                            [&subscriber = sub.central](const BleCentral& w) {
                                                return normalizedUuid(w.identifier) ==
                                                       subscriber.identifier;
                                            })) {
            targets.emplace_back(token, sub.central);
        }
    }
    // One subscriber with too small a limit refuses the value for all of them: 100 bytes for
    // limits of 182 and 20 returns false and sends nothing to either.
    for (const auto& t : targets) {
        if (value.size() > t.second.maximumUpdateValueLength) {
            return false;
        }
    }
    // Room is counted per subscriber, not per value. With a capacity of 8 and 6 in flight, two
    // targets fit exactly, while three would make 9 and are refused.
    if (m_inFlight + targets.size() > b->m_txCapacity) {
        m_wantsReady = true;
        return false;
    }
    std::weak_ptr<ManagerImpl> weak = shared_from_this();
    auto* queue = &m_queue;
    for (const auto& t : targets) {
        // Raised before the task is posted, so a further updateValue() call already sees it. Each
        // increment needs one call of done to balance it.
        ++m_inFlight;
        b->m_bus->post(
            [side = b->m_busSide, token = t.first, value, weak, queue](sdbus::IConnection&) {
                // Called on the bus side, so it goes back through the queue before touching
                // m_inFlight.
                auto done = [weak, queue] {
                    queue->post([weak] {
                        if (auto self = weak.lock()) {
                            self->written();
                        }
                    });
                };
                auto it = side->sockets.find(token);
                // The socket may have closed since the targets were chosen. The value is then
                // dropped, but still counted as finished, or its slot would stay taken.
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

// Gives one entry per subscription, so a central holding two tokens for the characteristic appears
// twice.
std::vector<BleCentral> BluezBackend::ManagerImpl::subscribedCentrals(
    const std::string& characteristicUuid) const {
    const auto characteristic = normalizedUuid(characteristicUuid);
    std::vector<BleCentral> out;
    for (const auto& [token, sub] : m_subscriptions) {
        if (sub.characteristic == characteristic) {
            out.push_back(sub.central);
        }
    }
    return out;
}

bool BluezBackend::ManagerImpl::publishes(const std::string& characteristic,
                                          bool notifyingOnly) const {
    return holdsCharacteristic(m_published, characteristic, notifyingOnly);
}

void BluezBackend::ManagerImpl::postState() {
    auto b = m_backend.lock();
    if (!b) {
        return;
    }
    // The state is captured now, so two quick changes give two reports, each with its own value.
    toDelegate([state = b->m_state](BlePeripheralManagerDelegate& d) {
        d.peripheralManagerDidUpdateState(state);
    });
}

// m_published is emptied too, so services must be added again afterwards, and a registration still
// running finds nothing to repeat in registered().
void BluezBackend::ManagerImpl::dropAll(BluezBackend& b) {
    m_published.clear();
    m_subscriptions.clear();
    withdraw(b);
}

// Second half of AcquireNotify: the handler parked the D-Bus reply under the token, and the
// decision is made here because the peripherals and published services belong to the main queue. A
// refusal also goes through the bus task, since the caller is waiting for an answer.
void BluezBackend::ManagerImpl::subscribeRequest(BluezBackend& b, std::uint64_t token,
                                                 const std::string& characteristic,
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
        // Taken out of the map before answering, so the call can be answered only once.
        auto pending = std::move(it->second);
        side->pending.erase(it);
        if (!allowed) {
            pending.result.returnError(sdbus::Error("org.bluez.Error.NotPermitted",
                                                    "Only the connected device may subscribe."));
            return;
        }
        int pair[2];
        // SOCK_SEQPACKET keeps each value a packet of its own, and SOCK_NONBLOCK keeps a full
        // socket from stalling the bus. pair[0] stays here and pair[1] goes to bluetoothd.
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
            pending.result.returnError(
                sdbus::Error("org.bluez.Error.Failed", "No socket for the notifications."));
            return;
        }
        // adopt_fd hands ownership of pair[1] to the UnixFd, which closes this process's copy.
        // Were that copy left open, pair[0] would not see the hang-up when bluetoothd closes its
        // end.
        pending.result.returnResults(sdbus::UnixFd(pair[1], sdbus::adopt_fd), pending.mtu);
        // A raw pointer, because the closure is stored in a socket that the BusSide itself holds;
        // a shared pointer would make a cycle and keep both alive.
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
    // A notification spends 3 bytes of the MTU on its opcode and handle, so 185 leaves 182 and 23
    // leaves 20. An MTU of 3 or less falls back to 20, which keeps the subtraction from going
    // negative and turning into a huge size.
    const BleCentral central{p->identifier(), mtu > 3 ? std::size_t(mtu - 3) : std::size_t(20)};
    m_subscriptions[token] = Subscription{central, characteristic};
    toDelegate([central, characteristic](BlePeripheralManagerDelegate& d) {
        d.peripheralManagerDidSubscribe(central, characteristic);
    });
}

// An unknown token means the subscription was already dropped by removeAllServices() or dropAll(),
// so nothing is reported.
void BluezBackend::ManagerImpl::subscriptionEnded(std::uint64_t token) {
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

// Runs once for each finished value. After a refusal, the first slot to come free triggers one
// ready report: at a capacity of 8, that is when the count falls to 7.
void BluezBackend::ManagerImpl::written() {
    if (m_inFlight > 0) {
        --m_inFlight;
    }
    auto b = m_backend.lock();
    if (b && m_wantsReady && m_inFlight < b->m_txCapacity) {
        // Cleared before the delegate is called, because the delegate may call updateValue()
        // straight away and be refused again, which must set the flag anew.
        m_wantsReady = false;
        if (auto d = m_delegate.lock()) {
            d->peripheralManagerIsReadyToUpdateSubscribers();
        }
    }
}

void BluezBackend::ManagerImpl::withdraw(BluezBackend& b, bool reporting) {
    // Makes the answer of a registration still running stale, so registered() reports its services
    // as withdrawn. m_registering stays as it is, because that answer is still to come.
    ++m_generation;
    m_registered = false;
    // These are the services no registration has picked up yet; those already picked up are
    // reported by registered(), so none is reported twice.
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
    // Paths and timeout are copied now, as the manager may be gone or the adapter changed when the
    // task runs. Without an adapter path the objects are still dropped, but no unregister call is
    // made.
    b.m_bus->post([side = b.m_busSide, manager = m_id, root = root(),
                   adapter = b.m_adapterPath.value_or(""),
                   timeout = b.m_options.callTimeout](sdbus::IConnection&) {
        // Comes before the look at apps, so the sockets are closed even if no application is
        // exported.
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

// Runs one registration at a time. A call during a running one just sets m_again, and registered()
// then starts another with all that has been published by then. Returning early for want of an
// adapter or bus leaves m_waitingAdds untouched.
void BluezBackend::ManagerImpl::registerApplication(BluezBackend& b) {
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
    // If this is 4 and withdraw() raises m_generation to 5 before the answer comes, registered()
    // sees the difference and ignores the result.
    const auto generation = m_generation;
    std::weak_ptr<ManagerImpl> weak = shared_from_this();
    auto* queue = &m_queue;
    b.m_bus->post([side = b.m_busSide, manager = m_id, root = root(), adapter = *b.m_adapterPath,
                   services = m_published, timeout = b.m_options.callTimeout, weak, queue, adds,
                   generation](sdbus::IConnection& connection) {
        // Each path through the task must end in this call, since registered() is what clears
        // m_registering; without it, later registrations would wait for good.
        auto finish = [weak, queue, adds, generation](std::optional<BluezBus::CallError> e) {
            queue->post([weak, adds, generation, e] {
                if (auto self = weak.lock()) {
                    self->registered(adds, generation, e);
                }
            });
        };
        // The old objects have to go first, because the new ones reuse the same paths. Sockets of
        // present subscribers are left open here, unlike in withdraw().
        const bool wasRegistered = side->apps.count(manager) > 0;
        side->apps.erase(manager);
        if (wasRegistered) {
            side->unregisterApplication(adapter, root, timeout);
        }
        BusSide::App app;
        try {
            auto rootObject = sdbus::createObject(connection, root);
            // bluetoothd finds the services and characteristics by asking the root's object
            // manager for everything below it.
            rootObject->addObjectManager();
            rootObject->finishRegistration();
            app.objects.push_back(std::move(rootObject));
            int s = 0;
            for (const auto& service : services) {
                // Numbers follow the position in the list, and characteristics start over in each
                // service: service0/char0, service0/char1, service1/char0.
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
                    // The handler lives in an object owned by the BusSide, so a shared pointer
                    // here would form a cycle.
                    auto* sideRaw = side.get();
                    chr->registerMethod("AcquireNotify")
                        .onInterface(kGattCharacteristic)
                        .withInputParamNames("options")
                        .withOutputParamNames("fd", "mtu")
                        .implementedAs(
                            [sideRaw, weak, queue, manager, uuid = characteristic.uuid](
                                Results&& result, std::map<std::string, sdbus::Variant> options) {
                                std::string device;
                                // The smallest MTU of Bluetooth LE, used if bluetoothd names none;
                                // subscribeRequest() turns it into 20 bytes.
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
                                    // Options that cannot be read count as an unknown subscriber
                                    // and are refused just below.
                                    device.clear();
                                }
                                if (device.empty()) {
                                    result.returnError(sdbus::Error("org.bluez.Error.NotPermitted",
                                                                    "The subscriber is unknown."));
                                    return;
                                }
                                // The counter belongs to the BusSide rather than to one manager,
                                // so managers sharing it cannot get the same token.
                                const auto token = ++sideRaw->nextToken;
                                // Parked before the request is posted, so that the answering task
                                // finds it. The D-Bus call stays open until then.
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
                    // StartNotify refuses each call, so there is nothing to stop and the call
                    // simply succeeds.
                    chr->registerMethod("StopNotify")
                        .onInterface(kGattCharacteristic)
                        .implementedAs([] {});
                    chr->finishRegistration();
                    app.objects.push_back(std::move(chr));
                }
            }
        } catch (const sdbus::Error& e) {
            // Objects exported so far belong to the local app and go with it, so a failure halfway
            // leaves no partial application.
            finish(BluezBus::CallError{e.getName(), e.getMessage()});
            return;
        }
        // Stored before the call, since bluetoothd reads the objects while it handles
        // RegisterApplication and they must outlive this task.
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

void BluezBackend::ManagerImpl::registered(const std::vector<std::string>& adds,
                                           std::uint64_t generation,
                                           const std::optional<BluezBus::CallError>& error) {
    // Cleared first, or the repeat at the end would see a registration still running and only set
    // m_again once more.
    m_registering = false;
    auto b = m_backend.lock();
    // The services were withdrawn while the call was running, so even a successful answer is
    // reported as an error.
    if (generation != m_generation) {
        for (const auto& uuid : adds) {
            toDelegate([uuid](BlePeripheralManagerDelegate& d) {
                d.peripheralManagerDidAddService(
                    uuid, BleError{BleError::Code::poweredOff, "The service was withdrawn."});
            });
        }
    } else {
        m_registered = !error;
        // The application is accepted or refused as a whole, so each service added in this pass
        // gets the same result.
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
    // Picks up services added while the call was running. Nothing is repeated if they have been
    // removed or Bluetooth has gone off meanwhile.
    if (m_again && b && !m_published.empty() && b->m_state == BleManagerState::poweredOn) {
        registerApplication(*b);
    }
}

}  // namespace quellarion::platform
