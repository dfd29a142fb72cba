#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/BleBackend.h"
#include "platform/MainQueue.h"
#include "platform/linux/bluez/BluezObjectTree.h"

namespace quellarion::platform {

class BluezBus;

// The Bluetooth layer on Linux: the phone's central and peripheral roles
// through bluetoothd over D-Bus.
//
// Central: the adapter's Powered/PowerState and presence give the state (no
// bluetoothd or no adapter: unsupported; the bus refusing us: unauthorized;
// turning on or off: resetting), scans are discovery sessions with a filter
// on the service list, devices and their GATT objects come from the object
// manager and its signals, a connected link's signal strength is the last
// strength bluetoothd reported for the device (its advertisements).
// Peripheral identifiers are name-based UUIDs of the adapter's and the
// device's addresses, stable across runs.
//
// Peripheral manager: the phone's services are exported as a GATT
// application (not advertised). A device that subscribes acquires a socket for
// the notifications, with its MTU; only a device this central has connected
// may subscribe, any other is refused. A characteristic with
// notifyEncryptionRequired gets bluetoothd's "encrypt-notify" flag: only a
// device on an encrypted link may subscribe. bluetoothd asks about the first
// device that subscribes to a characteristic only; while that one stays
// subscribed, later ones are not passed on (adding the service again makes
// bluetoothd start afresh).
//
// Threading: use on the main queue. The D-Bus connection has a thread of its
// own; every reply and signal is posted to the main queue, every call is
// asynchronous with a bounded time-out. Unexpected replies (a missing or
// ill-typed property, an object vanishing mid-call) end as a reported error or
// a state, never as a crash.
class BluezBackend final : public BleBackend, public std::enable_shared_from_this<BluezBackend> {
  public:
    struct Options {
        // A bus other than the system bus (a test's private bus).
        std::optional<std::string> busAddress;
        // The adapter by name ("hci0"); the first one bluetoothd offers when absent.
        std::optional<std::string> adapter;
        std::chrono::milliseconds callTimeout{10000};
        std::chrono::milliseconds connectTimeout{40000};
        // How many of the phone's notifications may wait for the socket at once.
        std::size_t transmitQueueCapacity = 16;
        // Where the one line goes that says why Bluetooth is unsupported or
        // unauthorized, each time a new cause begins (see Unusable); nowhere
        // when empty. Called on the main queue.
        std::function<void(const std::string&)> log;
    };

    // Why bluetoothd cannot serve the kit: no bus to reach it on, no
    // bluetoothd on the bus, no adapter, the bus policy refusing this user,
    // or a bus that did not answer.
    enum class Unusable { none, noBus, noBluetoothd, noAdapter, refused, noAnswer };
    // The log line of a cause (empty for none), with the state the kit then reports.
    static std::string unusableLine(Unusable why);

    static std::shared_ptr<BluezBackend> create(MainQueue& queue, Options options);
    // none when the system bus answers within `bound` that bluetoothd is on
    // it; else why not (noBus, noBluetoothd, noAnswer). A short blocking call:
    // made once, when the runtime chooses its backend.
    static Unusable probeSystemBus(std::chrono::milliseconds bound);
    ~BluezBackend() override;

    std::shared_ptr<BleCentralManager> centralManager() override;
    std::shared_ptr<BlePeripheralManager> makePeripheralManager() override;

    BleManagerState state() const { return m_state; }
    // Ends the D-Bus connection and its thread (at the runtime's shutdown);
    // every call afterwards does nothing on the bus.
    void stop();
    void setTransmitQueueCapacity(std::size_t capacity) { m_txCapacity = capacity; }

    // For tests, from the thread that pumps the main queue: waits (at most
    // `bound`) until everything bluetoothd sent before this call has been
    // posted to the main queue. False on time-out.
    bool flush(std::chrono::milliseconds bound);
    std::size_t pendingCalls() const;

  private:
    // The roles, each in a file of its own beside this one: BluezCentral,
    // BluezPeripheral, BluezPeripheralManager and BluezBusSide (what only the
    // D-Bus thread touches).
    class CentralImpl;
    class PeripheralImpl;
    class ManagerImpl;
    struct BusSide;
    enum class Access { unknown, granted, denied, absent, broken };

    BluezBackend(MainQueue& queue, Options options);
    void start();

    // Bus-thread entry points (they post to the main queue).
    void subscribeSignals();
    void loadTree();

    // Main-queue handlers.
    void onTree(std::optional<BluezObjectTree::Objects> objects, Access access);
    void onAdded(const BluezObjectTree::Added& added);
    void onRemoved(const BluezObjectTree::Removed& removed);
    void onChanged(const BluezObjectTree::Changed& changed);
    void onNameOwner(bool present);
    void chooseAdapter();
    BleManagerState computeState() const;
    Unusable unusable() const;
    void updateState();
    void leavePoweredOn();
    void deviceSeen(const std::string& path);
    void linkEnded(const std::shared_ptr<PeripheralImpl>& p, const char* reason);

    bool onOurAdapter(const std::string& devicePath) const;
    std::string identifierOf(const std::string& devicePath) const;
    std::shared_ptr<PeripheralImpl> peripheralAt(const std::string& devicePath);
    std::shared_ptr<PeripheralImpl> peripheralWithPath(const std::string& devicePath) const;
    std::vector<std::shared_ptr<ManagerImpl>> liveManagers() const;
    template <class F>
    void toMain(F&& task);

    MainQueue& m_queue;
    Options m_options;
    std::unique_ptr<BluezBus> m_bus;
    std::shared_ptr<BusSide> m_busSide;
    BluezObjectTree m_tree;
    Access m_access = Access::unknown;
    bool m_loaded = false;
    BleManagerState m_state = BleManagerState::unknown;
    bool m_busOpened = false;
    Unusable m_logged = Unusable::none;  // the cause last logged
    std::optional<std::string> m_adapterPath;
    std::string m_adapterAddress;
    std::shared_ptr<CentralImpl> m_central;
    std::map<std::string, std::shared_ptr<PeripheralImpl>> m_peripherals;  // by identifier
    std::vector<std::weak_ptr<ManagerImpl>> m_managers;
    int m_nextManager = 0;
    std::size_t m_txCapacity;
    std::uint64_t m_treeGeneration = 0;
};

}  // namespace quellarion::platform
