/*
 * Starts a private D-Bus daemon and a Python fake of bluetoothd as child processes, then scripts
 * the fake through D-Bus method calls. start() has to succeed first: it launches the daemon, waits
 * for its socket, launches the fake, waits for its READY line and opens m_bus. The control methods
 * all go through call(), which posts the request to m_bus and blocks the test until a reply, an
 * error or a timeout. Both children write to one log file, whose text is added to the failure when
 * a call is answered with an error.
 */
#include "support/FakeBluez.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/ChildProcess.h"

namespace quellarion::testing {

namespace {

using namespace std::chrono_literals;

// Falls back to the working directory when the variable is unset, which then has to be the
// repository root.
std::string peersDir() {
    const char* source = std::getenv("QUELLARION_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/peers";
}

// The system's python, which has the distribution's D-Bus and GLib modules
// (a python of the user's own may lack them).
std::string python() {
    return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Runs through the shell, so builtins such as "command -v" work; only exit status 0 counts as
// present.
bool haveCommand(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The input descriptor stays -1 and the environment absent, so the child reads /dev/null and
// inherits this process's environment.
pid_t launch(const std::vector<std::string>& argv, int out, int err) {
    ChildSpec spec;
    spec.argv = argv;
    spec.output = out;
    spec.error = err;
    return spawnChild(spec);
}

// Leaves 2 s between SIGTERM and SIGKILL. stopChild() sets pid to -1 and ignores such a pid, so
// ending a child twice does nothing the second time.
void end(pid_t& pid) {
    stopChild(pid, 2s);
}

// Builds the JSON form of one service that the AddDevice call carries. A characteristic with read
// and notify gets the flags ["read", "notify"]; the explicit array() makes one without flags give
// [] rather than null.
nlohmann::json serviceJson(const platform::BleService& s) {
    nlohmann::json chars = nlohmann::json::array();
    for (const auto& c : s.characteristics) {
        nlohmann::json flags = nlohmann::json::array();
        if (c.has(platform::BleCharacteristic::read)) {
            flags.push_back("read");
        }
        if (c.has(platform::BleCharacteristic::write)) {
            flags.push_back("write");
        }
        if (c.has(platform::BleCharacteristic::writeWithoutResponse)) {
            flags.push_back("write-without-response");
        }
        if (c.has(platform::BleCharacteristic::notify)) {
            flags.push_back("notify");
        }
        if (c.has(platform::BleCharacteristic::indicate)) {
            flags.push_back("indicate");
        }
        chars.push_back({{"uuid", c.uuid}, {"flags", flags}});
    }
    return {{"uuid", s.uuid}, {"primary", s.primary}, {"characteristics", chars}};
}

}  // namespace

bool FakeBluez::available(std::string* why) {
    if (!haveCommand("command -v dbus-daemon")) {
        if (why) {
            *why = "dbus-daemon is not installed";
        }
        return false;
    }
    // Imports the modules with the same interpreter that start() launches, so the answer holds for
    // the fake itself.
    if (!haveCommand(python() +
                     " -c 'import dbus, dbus.mainloop.glib; from gi.repository import GLib'")) {
        if (why) {
            *why = "python3 lacks its D-Bus or GLib modules";
        }
        return false;
    }
    return true;
}

FakeBluez::FakeBluez() = default;

FakeBluez::~FakeBluez() {
    stop();
}

// One deadline covers both waits: if the bus socket takes 4 s of the default 10 s, the fake has 6
// s left to report READY.
bool FakeBluez::start(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    const std::string socketPath = m_dir.file("bus");
    m_address = "unix:path=" + socketPath;
    // Truncated here, so log() shows only what was written since the latest start().
    const int log = ::open(m_dir.file("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (log < 0) {
        return false;
    }
    m_daemon =
        launch({"dbus-daemon", "--nofork", "--nopidfile",
                "--config-file=" + peersDir() + "/fake-bluez-bus.conf", "--address=" + m_address},
               log, log);
    struct stat st {};
    // The daemon creates the socket file when it binds its address; launched earlier, the fake
    // could find no bus to connect to.
    while (::stat(socketPath.c_str(), &st) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::close(log);
            stop();
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    int ready[2];
    // Close-on-exec keeps the pipe's own descriptors out of the started program. The fake still
    // gets the write end as its standard output, because dup2() clears the flag on the copy.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        ::close(log);
        stop();
        return false;
    }
    // Standard output goes to the pipe that carries READY, errors to the log. This process closes
    // its own write end right afterwards; while that was open, the read below would never see end
    // of file if the fake ended early.
    m_fake =
        launch({python(), peersDir() + "/fake-bluez.py", "--address", m_address}, ready[1], log);
    ::close(ready[1]);
    ::close(log);
    std::string line;
    bool up = false;
    while (!up && std::chrono::steady_clock::now() < deadline) {
        // Polls in 50 ms slices so that the deadline is checked again even while the fake prints
        // nothing.
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            continue;
        }
        char c;
        if (::read(ready[0], &c, 1) != 1) {
            break;  // it ended
        }
        // Collects everything printed so far, so output ahead of READY does no harm. Once READY is
        // found the read end is closed, and nothing reads the fake's standard output from then on.
        line += c;
        up = line.find("READY\n") != std::string::npos;
    }
    ::close(ready[0]);
    if (!up) {
        stop();
        return false;
    }
    m_bus = platform::BluezBus::open(m_address);
    return m_bus != nullptr;
}

void FakeBluez::stop() {
    // The order runs from client to server: this process's connection first, then the fake, then
    // the bus both were using. Afterwards m_bus is null and both pids are -1, so the destructor
    // may follow an explicit stop().
    if (m_bus) {
        m_bus->stop();
        m_bus.reset();
    }
    end(m_fake);
    end(m_daemon);
}

// m_bus stays set, so a later call() still goes out on the bus and fails there instead of at the
// null check.
void FakeBluez::stopBluetoothd() {
    end(m_fake);
}

// Reads the file anew each time, so the result is a snapshot while the children run, and empty
// before the first start().
std::string FakeBluez::log() const {
    std::ifstream in(m_dir.file("log"));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Turns an asynchronous bus call into a blocking one. The promise carries the error text, with an
// empty string for success; a null `args` or `read` means the call has no arguments or its result
// is ignored.
bool FakeBluez::call(const std::string& member, const std::function<void(sdbus::MethodCall&)>& args,
                     const std::function<void(sdbus::MethodReply&)>& read) {
    if (!m_bus) {
        ADD_FAILURE() << "the fake bluetoothd is not running";
        return false;
    }
    // Shared with the callbacks, because a reply may still arrive after the wait below has given
    // up and the promise must exist then.
    auto outcome = std::make_shared<std::promise<std::string>>();
    auto future = outcome->get_future();
    m_bus->post([bus = m_bus.get(), member, args, read, outcome](sdbus::IConnection&) {
        bus->call(
            "org.bluez", "/org/quellarion/FakeBluez", "org.quellarion.FakeBluez", member, args, 5s,
            [read, outcome](sdbus::MethodReply* reply, const platform::BluezBus::CallError* error) {
                if (error) {
                    outcome->set_value(error->name + ": " + error->message);
                    return;
                }
                // Extracting a value of the wrong type throws. Caught here, it becomes the error
                // text at once instead of leaving the test to wait for the timeout.
                try {
                    if (read) {
                        read(*reply);
                    }
                    outcome->set_value("");
                } catch (const std::exception& e) {
                    outcome->set_value(std::string("bad reply: ") + e.what());
                }
            });
    });
    // One second more than the 5 s given to the bus call, so that its own timeout arrives here
    // first as an error. The readers passed by the control methods write to locals that exist only
    // while this waits.
    if (future.wait_for(6s) != std::future_status::ready) {
        ADD_FAILURE() << member << ": no answer from the fake bluetoothd";
        return false;
    }
    const auto failure = future.get();
    if (!failure.empty()) {
        ADD_FAILURE() << member << ": " << failure << "\n" << log();
        return false;
    }
    return true;
}

// Sends the whole description as one JSON string. A name that is not set leaves its key out, which
// keeps it distinct from an empty name. After a failed call the returned path and address are
// normally empty.
FakeBluez::Device FakeBluez::addDevice(const DeviceSpec& spec) {
    nlohmann::json j;
    if (spec.gapName) {
        j["gapName"] = *spec.gapName;
    }
    if (spec.localName) {
        j["localName"] = *spec.localName;
    }
    j["advertised"] = spec.advertisedServices;
    j["services"] = nlohmann::json::array();
    for (const auto& s : spec.services) {
        j["services"].push_back(serviceJson(s));
    }
    j["rssi"] = spec.rssi;
    j["mtu"] = spec.mtu;
    j["accepts"] = spec.acceptsConnections;
    Device d;
    call(
        "AddDevice", [text = j.dump()](sdbus::MethodCall& m) { m << text; },
        [&d](sdbus::MethodReply& r) {
            std::string path;
            r >> path >> d.address;
            d.path = path;
        });
    return d;
}

void FakeBluez::removeDevice(const Device& d) {
    // D-Bus has a separate type for object paths; a plain std::string would give the message a
    // different signature.
    call(
        "RemoveDevice", [p = d.path](sdbus::MethodCall& m) { m << sdbus::ObjectPath(p); }, nullptr);
}

void FakeBluez::setAdvertising(const Device& d, bool on) {
    call(
        "SetAdvertising",
        [p = d.path, on](sdbus::MethodCall& m) { m << sdbus::ObjectPath(p) << on; }, nullptr);
}

bool FakeBluez::notify(const Device& d, const std::string& characteristic,
                       const std::vector<std::uint8_t>& value) {
    // Stays false when the call fails, so a refusal and a failure look alike here; only the
    // failure is also recorded against the test.
    bool sent = false;
    call(
        "Notify",
        [p = d.path, characteristic, value](sdbus::MethodCall& m) {
            m << sdbus::ObjectPath(p) << characteristic << value;
        },
        [&sent](sdbus::MethodReply& r) { r >> sent; });
    return sent;
}

bool FakeBluez::subscribeToPhone(const Device& d, const std::string& characteristic) {
    bool asked = false;
    call(
        "SubscribeToPhone",
        [p = d.path, characteristic](sdbus::MethodCall& m) {
            m << sdbus::ObjectPath(p) << characteristic;
        },
        [&asked](sdbus::MethodReply& r) { r >> asked; });
    return asked;
}

// An empty result means that the call itself failed.
std::string FakeBluez::subscribeState(const Device& d, const std::string& characteristic) {
    std::string state;
    call(
        "SubscribeState",
        [p = d.path, characteristic](sdbus::MethodCall& m) {
            m << sdbus::ObjectPath(p) << characteristic;
        },
        [&state](sdbus::MethodReply& r) { r >> state; });
    return state;
}

void FakeBluez::unsubscribeFromPhone(const Device& d, const std::string& characteristic) {
    call(
        "UnsubscribeFromPhone",
        [p = d.path, characteristic](sdbus::MethodCall& m) {
            m << sdbus::ObjectPath(p) << characteristic;
        },
        nullptr);
}

std::uint32_t FakeBluez::registrations() {
    std::uint32_t count = 0;
    call("Registrations", nullptr, [&count](sdbus::MethodReply& r) { r >> count; });
    return count;
}

void FakeBluez::disconnect(const Device& d) {
    call(
        "Disconnect", [p = d.path](sdbus::MethodCall& m) { m << sdbus::ObjectPath(p); }, nullptr);
}

void FakeBluez::connectFromElsewhere(const Device& d) {
    call(
        "ConnectFromElsewhere", [p = d.path](sdbus::MethodCall& m) { m << sdbus::ObjectPath(p); },
        nullptr);
}

FakeBluez::PeerView FakeBluez::peer(const Device& d) {
    PeerView view;
    call(
        "Peer", [p = d.path](sdbus::MethodCall& m) { m << sdbus::ObjectPath(p); },
        [&view](sdbus::MethodReply& r) {
            std::int32_t ups = 0, downs = 0;
            // The extraction order has to match the order of the values in the reply: received
            // writes, both counters, then the connection state.
            r >> view.received >> ups >> downs >> view.connected;
            view.ups = ups;
            view.downs = downs;
        });
    return view;
}

void FakeBluez::setPower(const std::string& state) {
    call(
        "SetPower", [state](sdbus::MethodCall& m) { m << state; }, nullptr);
}

void FakeBluez::advance(std::chrono::milliseconds d) {
    // Sent as unsigned 32-bit milliseconds: 2 s goes out as 2000. A negative duration would wrap
    // to a huge one.
    call(
        "Advance", [ms = static_cast<std::uint32_t>(d.count())](sdbus::MethodCall& m) { m << ms; },
        nullptr);
}

void FakeBluez::sync() {
    // Carries no data either way; what counts is the round trip, since call() returns only after
    // the reply or a failure.
    call("Sync", nullptr, nullptr);
}

std::vector<std::string> FakeBluez::phoneFlags(const std::string& characteristic) {
    std::vector<std::string> flags;
    call(
        "PhoneFlags", [characteristic](sdbus::MethodCall& m) { m << characteristic; },
        [&flags](sdbus::MethodReply& r) { r >> flags; });
    return flags;
}

// `changed` travels as a{sv}, the type that PropertiesChanged uses for its changed values, so a
// test can put in values of any D-Bus type.
void FakeBluez::emitChanged(const std::string& path, const std::string& interface,
                            const Properties& changed) {
    call(
        "EmitChanged",
        [path, interface, changed](sdbus::MethodCall& m) {
            m << sdbus::ObjectPath(path) << interface << changed;
        },
        nullptr);
}

// The nested map travels as a{sa{sv}}, the interface map of an InterfacesAdded signal.
void FakeBluez::emitAdded(const std::string& path,
                          const std::map<std::string, Properties>& interfaces) {
    call(
        "EmitAdded",
        [path, interfaces](sdbus::MethodCall& m) { m << sdbus::ObjectPath(path) << interfaces; },
        nullptr);
}

// Only the signal's name is sent; the fake chooses the wrong arguments.
void FakeBluez::emitMisshapen(const std::string& member) {
    call(
        "EmitMisshapen", [member](sdbus::MethodCall& m) { m << member; }, nullptr);
}

}  // namespace quellarion::testing
