/*
 * Mirrors bluetoothd's D-Bus object tree on the main queue and derives from it the Bluetooth
 * state, the peripherals and the events the kit sees. Opening the bus is followed by the signal
 * matches and then one full read of the tree; from then on signals patch that tree, and a full
 * read is repeated when the adapter goes or the service gets a new owner. Handlers on the bus side
 * only parse messages; the results are posted to the main queue, where onTree, onAdded, onRemoved,
 * onChanged and onNameOwner change the shared state. updateState then compares the newly computed
 * state with the last one, and tells the central and the peripheral managers only of a difference.
 * Peripherals are kept by identifier rather than by object path, so they outlive the bus objects
 * they stand for.
 */
#include "platform/linux/bluez/BluezBackend.h"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <future>
#include <utility>

#include "platform/WeakList.h"
#include "platform/linux/bluez/BluezBus.h"
#include "platform/linux/bluez/BluezBusSide.h"
#include "platform/linux/bluez/BluezCentral.h"
#include "platform/linux/bluez/BluezCommon.h"
#include "platform/linux/bluez/BluezIdentifier.h"
#include "platform/linux/bluez/BluezPeripheral.h"
#include "platform/linux/bluez/BluezPeripheralManager.h"

namespace quellarion::platform {

// Construction takes two steps because start() relies on weak_from_this(), which yields nothing
// until a shared_ptr owns the object. The central is made before start() since updateState, which
// start() can queue, uses m_central without a null check.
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

// m_bus is null when the bus could not be opened, and the destructor calls this again after an
// explicit stop().
void BluezBackend::stop() {
    if (m_bus) {
        m_bus->stop();
    }
}

// Asks on a connection of its own, independent of any backend, and blocks the caller. `bound`
// limits the NameHasOwner call, not the opening of the connection.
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
        // A time-out and any other failed call end up here alike: the bus was reached, but whether
        // bluetoothd is on it stays unanswered.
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

// Queued tasks hold only a weak reference, so a waiting task neither prolongs the backend's life
// nor runs once it is destroyed.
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
        // Counts as loaded although no tree was read: otherwise computeState would stay at unknown
        // instead of reporting unsupported.
        m_loaded = true;
        toMain([](BluezBackend& self) { self.updateState(); });
        return;
    }
    m_busSide = std::make_shared<BusSide>();
    m_busSide->bus = m_bus.get();
    // The release hook is registered before any work is posted to the bus. It holds its own
    // reference to the bus side, so that object still exists when the hook runs, whatever has
    // become of the backend's member.
    m_bus->atStop([side = m_busSide] { side->releaseAll(); });
    // Signals are subscribed to before the tree is requested, so that a change made after
    // bluetoothd took its snapshot is not missed. A signal handled before the answer patches the
    // old tree, which onTree then replaces whole.
    subscribeSignals();
    loadTree();
}

// The match handlers capture a weak pointer and the queue, not `this`, because they run on the bus
// side. They turn the message into plain values there, and only those values travel to the main
// queue.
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
                // A single match covers bluetoothd's signals, so they are told apart here by
                // interface and member. Others, and messages whose content cannot be read, are
                // dropped.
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
                    // The signal carries the name, its old owner and its new one. With
                    // ("org.bluez", "", ":1.7") the service has appeared and `present` is true;
                    // with ("org.bluez", ":1.7", "") it has left and `present` is false.
                    post([present = !after.empty()](BluezBackend& b) { b.onNameOwner(present); });
                } catch (const std::exception&) {
                }
            },
            sdbus::floating_slot);
    });
}

void BluezBackend::loadTree() {
    // Numbers each request so that only the newest answer counts. If request 3 is still open when
    // another loadTree makes the number 4, the answer to 3 finds 4 in m_treeGeneration and is
    // dropped.
    const auto generation = ++m_treeGeneration;
    std::weak_ptr<BluezBackend> weak = weak_from_this();
    auto* queue = &m_queue;
    m_bus->post([bus = m_bus.get(), weak, queue, generation,
                 timeout = m_options.callTimeout](sdbus::IConnection&) {
        bus->call(
            kBluez, "/", kObjectManager, "GetManagedObjects", nullptr, timeout,
            [weak, queue, generation](sdbus::MethodReply* reply, const BluezBus::CallError* error) {
                // Sorts the outcome by what the user could be told: refused by policy, no such
                // service, or anything else, a time-out included, as broken. `error` is read only
                // when there is no reply.
                std::optional<Tree::Objects> objects;
                Access access = Access::granted;
                if (reply) {
                    objects = Tree::readManagedObjects(*reply);
                    if (!objects) {
                        // An answer that cannot be parsed is not the same as an empty tree: broken
                        // leads to the state unknown, whereas granted without an adapter would
                        // lead to unsupported.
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
                    // The generation is compared here, on the main queue where it is changed, not
                    // when the reply arrives; a newer request or a lost owner may come in between.
                    if (self && generation == self->m_treeGeneration) {
                        self->onTree(std::move(objects), access);
                    }
                });
            });
    });
}

// Replaces the whole tree and ties the known peripherals to it again. The adapter has to be chosen
// before the devices are walked, because onOurAdapter and identifierOf depend on its path and
// address.
void BluezBackend::onTree(std::optional<Tree::Objects> objects, Access access) {
    m_loaded = true;
    m_access = access;
    m_tree.reset(objects ? std::move(*objects) : Tree::Objects{});
    chooseAdapter();
    // Paths are cleared first, so a peripheral without a device in the new tree ends up with an
    // empty path rather than a stale one. Only peripherals already known are matched below; none
    // are created.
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

// Takes the first adapter in the tree's order, or only the configured one: with the option "hci1"
// nothing but "/org/bluez/hci1" matches. With no match the path stays empty, which unusable()
// reports as noAdapter.
void BluezBackend::chooseAdapter() {
    m_adapterPath.reset();
    m_adapterAddress.clear();
    for (const auto& path : m_tree.pathsWith(kAdapter)) {
        if (m_options.adapter && path != "/org/bluez/" + *m_options.adapter) {
            continue;
        }
        m_adapterPath = path;
        const auto* props = m_tree.properties(path, kAdapter);
        // The address goes into each device identifier, so the path stands in when the property is
        // missing.
        m_adapterAddress = Tree::text(props, "Address").value_or(path);
        return;
    }
}

BleManagerState BluezBackend::computeState() const {
    if (!m_loaded) {
        return BleManagerState::unknown;
    }
    // Known causes are dealt with first. Once past this switch, granted access implies that an
    // adapter was chosen, which the dereference of m_adapterPath below relies on.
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
    // A power change under way in either direction is reported as resetting, and takes precedence
    // over the Powered property.
    if (power && (*power == "off-enabling" || *power == "on-disabling")) {
        return BleManagerState::resetting;
    }
    const auto powered = Tree::boolean(props, "Powered");
    if (!powered) {
        return BleManagerState::unknown;
    }
    return *powered ? BleManagerState::poweredOn : BleManagerState::poweredOff;
}

// Turns the access result into a cause to report. A broken or not yet known tree gives none, so it
// is not logged as a cause and computeState answers unknown instead.
BluezBackend::Unusable BluezBackend::unusable() const {
    if (!m_loaded) {
        return Unusable::none;
    }
    switch (m_access) {
        case Access::denied:
            return Unusable::refused;
        case Access::absent:
            // Absent access has two origins: the bus itself never opened, or it did and the
            // service is not on it.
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
    // The cause and the state are compared separately. Going from noBluetoothd to noAdapter logs a
    // second line but sends no event, as both are unsupported. A return to none is remembered too,
    // so the same cause is logged again if it recurs.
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
    // The new state is stored before the clean-up, so code called from there already sees it. The
    // events follow the clean-up, when scan, links and services have been ended.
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
    // Unlike linkEnded, this posts no Disconnected event. Attempts still connecting are ended as
    // well, and their waiting flag is cleared so that a device appearing later does not restart
    // them.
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
    // The tree is updated first because the adapter choice, the identifier and the RSSI check
    // below all read from it.
    m_tree.apply(added);
    // An adapter that appears while one is in use is only recorded in the tree; it does not
    // replace the chosen one.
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
                // The waiting attempt is put back to disconnected so that connect() starts it
                // afresh, now with a path to call. The local shared_ptr keeps the peripheral alive
                // meanwhile.
                peripheral->m_state = BlePeripheral::ConnectionState::disconnected;
                m_central->connect(peripheral, {});
            }
        }
        const auto* props = m_tree.properties(added.path, kDevice);
        // Only an object with an RSSI counts as a sighting; bluetoothd also publishes devices it
        // merely remembers.
        if (Tree::integer(props, "RSSI")) {
            deviceSeen(added.path);
        }
    }
}

// The signal lists the interfaces taken away, which need not be all of the object's, so a matching
// path alone does not mean that the adapter or device is gone.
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
            // An attempt still connecting is not failed: it stays in that state without a path
            // until onAdded sees the same identifier again and retries it.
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
    // Lets one ending through only once. If Connected turns false and the object is then removed,
    // the second call finds the peripheral disconnected and posts nothing.
    if (p->m_state != S::connected && p->m_state != S::disconnecting) {
        return;
    }
    // Read before the state is overwritten, since only the old state tells a requested disconnect
    // from a lost link.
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
        // The type is checked before the value is taken, as std::get throws on another
        // alternative. The device checks are separate ifs because one signal may carry several of
        // these properties.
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
        // A characteristic's object lies below its device's path, so the owner is found by path
        // prefix. Peripherals with an empty path have no object at present and are passed over.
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
        // A new owner starts with a tree of its own, so everything is read again rather than
        // patched.
        loadTree();
        return;
    }
    ++m_treeGeneration;  // an answer of the one that left is stale
    m_loaded = true;
    m_access = Access::absent;
    m_tree.reset({});
    m_adapterPath.reset();
    // The peripherals themselves stay in the map; onTree can give them a path again when the
    // service returns. updateState below ends their links if the radio was on.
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
    // A sighting becomes an advertisement only while the radio is on and our own scan runs.
    // Otherwise no peripheral is created for it.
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
    // Entries that do not read as a UUID are skipped, and the rest are brought to one spelling so
    // that they can be compared as text.
    for (const auto& u : Tree::texts(props, "UUIDs").value_or(std::vector<std::string>{})) {
        if (isUuidText(u)) {
            ad.serviceUuids.push_back(normalizedUuid(u));
        }
    }
    m_central->advertisement(p, std::move(ad), static_cast<int>(*rssi));
}

// The device's Adapter property decides when it is there; the position in the path is used only
// without it. With no adapter chosen, no device is ours.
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

// Combines the adapter's address with the device's, so the result depends on the adapter chosen at
// the time. Without an Address property the address is taken from the path, and failing that the
// path itself serves.
std::string BluezBackend::identifierOf(const std::string& devicePath) const {
    const auto* props = m_tree.properties(devicePath, kDevice);
    auto address = Tree::text(props, "Address");
    if (!address) {
        address = addressInDevicePath(devicePath);
    }
    return bluezIdentifier(m_adapterAddress, address.value_or(devicePath));
}

// Finds or creates the one peripheral for the device's identifier. An existing one is reused with
// its path brought up to date, so holders of it see the same object when the device returns.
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

// Blocks the caller until a Ping to bluetoothd is answered. An error reply counts too: true means
// that the call has finished, not that it succeeded. Without a bus there is nothing to wait for.
bool BluezBackend::flush(std::chrono::milliseconds bound) {
    if (!m_bus) {
        return true;
    }
    // Shared with the callback, which may still run after this method has given up waiting and
    // returned.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    m_bus->post([bus = m_bus.get(), done, bound](sdbus::IConnection&) {
        bus->call(kBluez, "/", "org.freedesktop.DBus.Peer", "Ping", nullptr, bound,
                  [done](sdbus::MethodReply*, const BluezBus::CallError*) { done->set_value(); });
    });
    // Waits half a second longer than the call itself, so its own time-out can be delivered first:
    // with a bound of 1000 ms the wait lasts up to 1500 ms.
    return future.wait_for(bound + std::chrono::milliseconds(500)) == std::future_status::ready;
}

std::size_t BluezBackend::pendingCalls() const {
    return m_bus ? m_bus->pendingCalls() : 0;
}

}  // namespace quellarion::platform
