#pragma once

#include <sdbus-c++/sdbus-c++.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/BleService.h"
#include "platform/linux/bluez/BluezBus.h"
#include "support/BleTestBed.h"
#include "support/TempDir.h"

namespace quellarion::testing {

// A private D-Bus bus (dbus-daemon with the tests' own configuration) with the
// fake bluetoothd of tests/peers on it, started by the test and stopped on
// destruction (SIGTERM, then SIGKILL, bounded waits). The fake's control
// object scripts the remote devices; every control call is bounded too.
class FakeBluez {
  public:
    struct Device {
        std::string path;
        std::string address;
    };
    // The device's identifier in the spec is not used: the backend derives it.
    using DeviceSpec = BlePeerSpec;
    struct PeerView {
        std::vector<std::vector<std::uint8_t>> received;
        int ups = 0;
        int downs = 0;
        bool connected = false;
    };

    // True when dbus-daemon and python3 with its D-Bus and GLib modules are here.
    static bool available(std::string* why = nullptr);

    FakeBluez();
    ~FakeBluez();
    FakeBluez(const FakeBluez&) = delete;
    FakeBluez& operator=(const FakeBluez&) = delete;

    // Starts the bus and the fake; false (with log()) when either does not come up.
    bool start(std::chrono::milliseconds bound = std::chrono::milliseconds(10000));
    void stop();
    // Stops the fake bluetoothd alone: the bus stays, without org.bluez on it
    // (the control calls fail from then on).
    void stopBluetoothd();
    const std::string& address() const { return m_address; }
    std::string log() const;
    // The adapter's address as the fake reports it.
    static std::string adapterAddress() { return "00:1A:7D:DA:71:13"; }

    // Control calls; a failed call fails the calling test (ADD_FAILURE) and
    // answers as a refusal would.
    Device addDevice(const DeviceSpec& spec);
    void removeDevice(const Device& d);
    void setAdvertising(const Device& d, bool on);
    bool notify(const Device& d, const std::string& characteristic,
                const std::vector<std::uint8_t>& value);
    // Like bluetoothd, the fake asks the phone's application only for the
    // first device that subscribes to a characteristic, whatever the phone
    // answers; later ones are accepted unasked while that one stays
    // subscribed. A new registration of the application starts afresh.
    bool subscribeToPhone(const Device& d, const std::string& characteristic);
    // "none", "pending", "ok", "unasked" or "refused:<error name>".
    std::string subscribeState(const Device& d, const std::string& characteristic);
    void unsubscribeFromPhone(const Device& d, const std::string& characteristic);
    // How many times the phone registered a GATT application.
    std::uint32_t registrations();
    void disconnect(const Device& d);
    void connectFromElsewhere(const Device& d);
    PeerView peer(const Device& d);
    void setPower(const std::string& state);
    void advance(std::chrono::milliseconds d);
    // The fake has read every notification the phone wrote before this call.
    void sync();
    // The flags of the phone's registered characteristic (empty when none is).
    std::vector<std::string> phoneFlags(const std::string& characteristic);

    // Signals the fake sends as bluetoothd would, with what the test puts in.
    using Properties = std::map<std::string, sdbus::Variant>;
    void emitChanged(const std::string& path, const std::string& interface,
                     const Properties& changed);
    void emitAdded(const std::string& path, const std::map<std::string, Properties>& interfaces);
    // A signal of that name whose arguments are not what it carries.
    void emitMisshapen(const std::string& member);

  private:
    bool call(const std::string& member, const std::function<void(sdbus::MethodCall&)>& args,
              const std::function<void(sdbus::MethodReply&)>& read);

    TempDir m_dir;
    std::string m_address;
    pid_t m_daemon = -1;
    pid_t m_fake = -1;
    std::unique_ptr<platform::BluezBus> m_bus;
};

}  // namespace quellarion::testing
