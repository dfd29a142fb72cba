// An example host application of the kit. It starts its demo peers in this
// process (a maker-server simulator on 127.0.0.1 and a simulated robot in
// Bluetooth range), then does what a host app does, through the kit's public
// interface only: configure, sign in, scan and list the robots found, connect
// to the robot, show every state the robot reports and every acknowledgement,
// start a cleaning mode, set a delayed start, read the water temperature and
// the internal data, disconnect and sign out. Each step is one line; a failed
// step prints its status and the program exits with 1.
//
//   quellarion_host_app [--long] [--verbose] [--cloud] [--adapter]
//     --long     stay connected for 20 s more and show what the robot reports
//     --verbose  print the kit's own log lines
//     --cloud    also start the cloud side of the demo (a broker on 127.0.0.1
//                with the power supply on it, a cleaning-history table): the
//                kit moves to the cloud by itself, the commands go through it,
//                and the last cleaning-history record is fetched
//     --adapter  use the machine's Bluetooth adapter (bluetoothd) and a real
//                power supply in range instead of the simulated robot
#include <quellarion/Quellarion.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DemoCloudPeers.h"
#include "DemoPeers.h"
#include "ExampleSupport.h"

namespace {

using namespace std::chrono_literals;
using quellarion::StatusDictionary;
using quellarion::Value;
using quellarion::ValueList;
using quellarion::ValueMap;

std::mutex g_printMutex;

void line(const std::string& text) {
    std::lock_guard lock(g_printMutex);
    std::cout << text << std::endl;
}

std::string statusText(const std::optional<StatusDictionary>& status) {
    if (!status || status->empty()) {
        return "(no status)";
    }
    std::string out;
    for (const auto& [code, description] : *status) {
        out += (out.empty() ? "" : "; ") + description;
    }
    return out;
}

bool succeeded(const std::optional<StatusDictionary>& status) {
    return status && status->count("1") == 1;
}

// One-line JSON of a value.
std::string compact(const Value& value) {
    // Wrapped in a list, so that a plain value renders too; the brackets go again.
    std::string text = Value(ValueList{value}).json();
    std::string out;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' && (i == 0 || text[i - 1] != '\\')) {
            inString = !inString;
        }
        if (!inString && (c == '\n' || c == ' ')) {
            continue;
        }
        out.push_back(c);
    }
    return out.size() >= 2 ? out.substr(1, out.size() - 2) : out;
}

// Waits (in real time) for what the kit reports on its own thread.
class Waiter {
  public:
    // Called with mutex() held, after changing what a waiter looks at.
    void notify() { m_changed.notify_all(); }
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return done(); });
    }
    std::mutex& mutex() { return m_mutex; }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

Waiter g_waiter;

class PrintingLogs final : public quellarion::QuellarionLogsProtocol {
  public:
    void qelLogs(const std::string& log) override { line("  [kit] " + log); }
};

class ScanPrinter final : public quellarion::BLEScanDataDelegate {
  public:
    void newDevicesFound(const std::vector<ValueMap>& data) override {
        std::lock_guard lock(g_waiter.mutex());
        robots = data;
        g_waiter.notify();
    }
    void BLEStatus(const std::optional<StatusDictionary>& status) override {
        line("scanner: " + statusText(status));
    }
    std::vector<ValueMap> robots;
};

class RobotPrinter final : public quellarion::QuellarionRobotControllerProtocol {
  public:
    void observeSystemState(const ValueMap& state) override {
        std::lock_guard lock(g_waiter.mutex());
        ++states;
        const auto pick = [&](const char* key) {
            const Value* v = state.find(key);
            return v ? compact(*v) : std::string("-");
        };
        line("robot state: pwsState " + pick("pwsState") + ", robotState " + pick("robotState") +
             ", cleaningMode " + pick("cleaningMode"));
        const Value* mode = state.find("cleaningMode");
        if (mode && mode->map() && !mode->map()->empty()) {
            cleaningMode = mode->map()->begin()->first;
        }
        g_waiter.notify();
    }
    void observeCommandsAcknolage(quellarion::AppCommand command, const std::optional<Value>& data,
                                  const StatusDictionary& status) override {
        std::lock_guard lock(g_waiter.mutex());
        ++acknowledgements;
        ++acknowledged[static_cast<int>(command)];
        if (command == quellarion::AppCommand::temperature && data) {
            temperature = data;
        }
        line("acknowledgement: " + name(command) + " " + statusText(status) +
             (data ? " " + compact(*data) : std::string()));
        g_waiter.notify();
    }
    void connectionStatus(quellarion::RobotConnectionStatus status) override {
        line("connection: " + quellarion::rawValue(status));
    }
    void connectivityType(const std::string& type) override {
        std::lock_guard lock(g_waiter.mutex());
        if (type != lastTransport) {
            lastTransport = type;
            line("transport: " + type);
        }
        g_waiter.notify();
    }
    void userDetailsDidChange(const ValueMap& user, const StatusDictionary& status) override {
        const Value* email = user.find("email");
        line("user: " + (email ? compact(*email) : std::string("(none)")) + " " +
             statusText(status));
    }
    void robotFeaturesDidChange(const ValueMap& features, const StatusDictionary& status) override {
        line("robot features: " + std::to_string(features.size()) + " entries, " +
             statusText(status));
    }
    void pwsFeaturesDidChange(const ValueMap&, const StatusDictionary& status) override {
        line("power supply capabilities: " + statusText(status));
    }
    void robotInternalDataIsReady() override {
        std::lock_guard lock(g_waiter.mutex());
        ++internalReady;
        g_waiter.notify();
    }

    // The command's name; the answers to the kit's own requests (its status
    // burst after connecting) come as unknown.
    static std::string name(quellarion::AppCommand command) {
        return std::string(quellarion::caseName(command)) +
               (command == quellarion::AppCommand::unknown ? " (a request of the kit's own)" : "");
    }

    int states = 0;
    std::string cleaningMode;  // the running mode's name in the latest state
    int acknowledgements = 0;
    std::map<int, int> acknowledged;
    int internalReady = 0;
    std::optional<Value> temperature;
    std::string lastTransport;
};

// Runs one call with a status completion and waits for it.
struct Outcome {
    bool done = false;
    bool success = false;
    std::optional<StatusDictionary> status;
    std::optional<ValueMap> robot;
};

bool await(Outcome& outcome, std::chrono::milliseconds bound) {
    return g_waiter.waitFor([&] { return outcome.done; }, bound);
}

int fail(const std::string& step, const std::optional<StatusDictionary>& status) {
    line("FAILED " + step + ": " + statusText(status));
    return 1;
}

int run(bool longRun, bool verbose, bool useAdapter, bool cloud) {
    using namespace quellarion;
    demo::RunDirectory runDir;
    if (runDir.path.empty()) {
        line("FAILED start: cannot make a directory for the run");
        return 1;
    }
    demo::DemoPeers peers;
    std::string error;
    demo::DemoPeers::Options peerOptions{runDir.path.string(), 30ms, useAdapter};
    peerOptions.cloud = cloud;
    peerOptions.history = cloud;
    if (!peers.start(peerOptions, error)) {
        line("FAILED start: " + error);
        return 1;
    }
    line("demo peers: maker-server simulator on " + peers.restHost() + ", robot " +
         peers.robotName() +
         (useAdapter ? " looked for through the adapter" : " in Bluetooth range"));

    auto logs = std::make_shared<PrintingLogs>();
    if (verbose) {
        QuellarionApp::setLogsDelegate(logs);
        QuellarionApp::setIsDebugEnabled(true);
    }
    // Demo only: the settings point the kit at the simulator (the plist names
    // the test environment) and make it trust the simulator's certificate
    // authority; the kit keeps this run's state apart from any other. A real
    // host keeps the default hosts and authorities.
    QuellarionSettings settings = QuellarionApp::settings();
    settings.test.restHost = peers.restHost();
    settings.caFile = peers.caFile();
    settings.dataDirectory = (runDir.path / "data").string();
    if (cloud) {
        peers.applyTo(settings);  // the broker's endpoint and region as well
    }
    QuellarionApp::setSettings(settings);
    QuellarionApp::configure();
    line("configured: Quellarion SDK " + QuellarionApp::SDKVersion());

    // Sign in.
    Outcome signIn;
    QuellarionLoginManager::login(peers.account().email, peers.account().password,
                                  [&](const StatusDictionary& s, const Value&) {
                                      std::lock_guard lock(g_waiter.mutex());
                                      signIn = {true, s.count("1") == 1, s, std::nullopt};
                                      g_waiter.notify();
                                  });
    if (!await(signIn, 40s) || !signIn.success) {
        return fail("sign-in", signIn.status);
    }
    line("signed in: " + peers.account().email);

    // Scan.
    auto scanPrinter = std::make_shared<ScanPrinter>();
    std::optional<std::string> uuid;
    {
        QuellarionBLEScanner scanner(scanPrinter);
        scanner.startScanning();
        const bool listed = g_waiter.waitFor(
            [&] {
                for (const auto& robot : scanPrinter->robots) {
                    const Value* status = robot.find("status");
                    if (status && status->map() && status->map()->find("1")) {
                        return true;
                    }
                }
                return false;
            },
            30s);
        scanner.stopScanning();
        std::lock_guard lock(g_waiter.mutex());
        for (const auto& robot : scanPrinter->robots) {
            const Value* name = robot.find("name");
            const Value* id = robot.find("peripheralStringUUID");
            const Value* rssi = robot.find("rssi");
            line("listed robot: " + (name ? compact(*name) : "?") + " rssi " +
                 (rssi ? compact(*rssi) : "?") + " id " + (id ? compact(*id) : "?"));
            if (id && id->text()) {
                uuid = *id->text();
            }
        }
        if (!listed || !uuid) {
            line("FAILED scan: the robot was not listed");
            return 1;
        }
    }

    // Connect.
    auto& controller = QuellarionRobotController::shared();
    auto printer = std::make_shared<RobotPrinter>();
    controller.setDelegate(printer);
    Outcome connect;
    controller.connectToRobot(uuid, [&](bool ok, const std::optional<StatusDictionary>& s,
                                        const std::optional<ValueMap>& robot) {
        std::lock_guard lock(g_waiter.mutex());
        connect = {true, ok, s, robot};
        g_waiter.notify();
    });
    if (!await(connect, 40s) || !connect.success) {
        return fail("connect", connect.status);
    }
    line("connected: " + statusText(connect.status));
    if (!g_waiter.waitFor([&] { return printer->states > 0 && printer->internalReady >= 1; },
                          20s)) {
        line("FAILED status: the robot reported no state");
        return 1;
    }

    if (cloud) {
        // The demo's power supply reaches the cloud and says so over Bluetooth:
        // the kit moves there by itself, and the commands below go through it.
        line(
            "waiting for the kit to move to the cloud by itself: the power supply reports "
            "over Bluetooth that it reaches the cloud, then the kit opens its cloud session");
        if (!g_waiter.waitFor([&] { return printer->lastTransport == "wifi"; }, 60s)) {
            line("FAILED move to the cloud: the kit stayed on Bluetooth");
            return 1;
        }
        const auto cloudDeadline = std::chrono::steady_clock::now() + 60s;
        while (controller.getConnectionStatus() != RobotConnectionStatus::connect &&
               std::chrono::steady_clock::now() < cloudDeadline) {
            std::this_thread::sleep_for(100ms);
        }
        if (controller.getConnectionStatus() != RobotConnectionStatus::connect) {
            line("FAILED move to the cloud: the cloud session did not connect");
            return 1;
        }
        line("on the cloud: connection status " + rawValue(controller.getConnectionStatus()));
    }

    // Commands: each is handed over, then the robot acknowledges it.
    // `awaitAnswer`: wait for the robot's acknowledgement or new state (a
    // setting is answered in the internal data instead: see below).
    const auto command = [&](const std::string& label, AppCommand appCommand,
                             std::optional<ValueList> args, bool awaitAnswer = true) -> bool {
        Outcome sent;
        int acknowledgedBefore = 0;
        int statesBefore = 0;
        {
            std::lock_guard lock(g_waiter.mutex());
            acknowledgedBefore = printer->acknowledged[static_cast<int>(appCommand)];
            statesBefore = printer->states;
        }
        controller.sendCommand(appCommand, args, [&](const std::optional<StatusDictionary>& s) {
            std::lock_guard lock(g_waiter.mutex());
            sent = {true, succeeded(s), s, std::nullopt};
            g_waiter.notify();
        });
        if (!await(sent, 20s) || !sent.success) {
            fail(label, sent.status);
            return false;
        }
        line(label + ": handed over; waiting for the robot's answer");
        // The robot answers with an acknowledgement, or with its new state.
        if (awaitAnswer && !g_waiter.waitFor(
                               [&] {
                                   return printer->acknowledged[static_cast<int>(appCommand)] >
                                              acknowledgedBefore ||
                                          printer->states > statesBefore;
                               },
                               20s)) {
            line("FAILED " + label + ": no acknowledgement from the robot");
            return false;
        }
        return true;
    };
    if (!command("start cleaning mode floor", AppCommand::setCleaningMode,
                 ValueList{Value("floor")})) {
        return 1;
    }
    if (!g_waiter.waitFor([&] { return printer->cleaningMode == "floor"; }, 20s)) {
        line("FAILED start cleaning mode floor: the robot reports mode " + printer->cleaningMode);
        return 1;
    }
    ValueMap delay;
    delay.set("delayTime", Value(std::int64_t{60}));
    delay.set("isEnabled", Value(true));
    delay.set("mode", Value("floor"));
    // The power supply confirms a setting by the settings it reports: the kit
    // keeps them in the internal data, where the new delayed start shows.
    const auto delaySetting = [&] {
        const ValueMap internal = controller.getRobotInternalData();
        const Value* pws = internal.find("PWSInternalParameters");
        const Value* model = pws && pws->map() ? pws->map()->find("delayModel") : nullptr;
        return model ? compact(*model) : std::string();
    };
    const std::string delayBefore = delaySetting();
    if (!command("set a delayed start of 60 minutes", AppCommand::setDelayTime,
                 ValueList{Value(delay)}, false)) {
        return 1;
    }
    const auto delayDeadline = std::chrono::steady_clock::now() + 20s;
    std::string delayNow = delaySetting();
    while (delayNow == delayBefore && std::chrono::steady_clock::now() < delayDeadline) {
        std::this_thread::sleep_for(100ms);
        delayNow = delaySetting();
    }
    if (delayNow == delayBefore) {
        line(
            "FAILED set a delayed start of 60 minutes: the power supply's settings did not change");
        return 1;
    }
    line("delayed start: " + delayNow);
    if (!command("read the water temperature", AppCommand::temperature, std::nullopt)) {
        return 1;
    }

    const ValueMap internal = controller.getRobotInternalData();
    const Value* internalStatus = internal.find("status");
    line(
        "internal data: " + std::string(internal.find("RobotInternalParameters") ? "robot, " : "") +
        (internal.find("PWSInternalParameters") ? "power supply, " : "") + "status " +
        (internalStatus ? compact(*internalStatus) : "?"));
    line("connection status: " + rawValue(controller.getConnectionStatus()));

    if (cloud) {
        // History is read from the cloud once the kit says it can be.
        const auto historyDeadline = std::chrono::steady_clock::now() + 30s;
        while (!QuellarionRobotController::historyDataReady() &&
               std::chrono::steady_clock::now() < historyDeadline) {
            std::this_thread::sleep_for(200ms);
        }
        if (!QuellarionRobotController::historyDataReady()) {
            line("FAILED history: the kit never said history can be fetched");
            return 1;
        }
        struct Last {
            bool done = false;
            std::optional<ValueMap> record;
            std::optional<StatusDictionary> status;
        } last;
        controller.fetchLastHistoryRecord(
            [&](const std::optional<ValueMap>& record, const std::optional<StatusDictionary>& s) {
                std::lock_guard lock(g_waiter.mutex());
                last = {true, record, s};
                g_waiter.notify();
            });
        if (!g_waiter.waitFor([&] { return last.done; }, 30s) || !succeeded(last.status) ||
            !last.record) {
            return fail("last cleaning-history record", last.status);
        }
        line("last cleaning cycle: " + compact(Value(*last.record)));
        // The demo's table holds a known history: its newest cycle must read back as seeded.
        const demo::DemoCycle seeded = demo::demoCycle(demo::kCycles);
        const Value* date = last.record->find("date");
        const Value* mode = last.record->find("cleaningMode");
        if (!date || date->numberValue() != static_cast<double>(seeded.startUtc) || !mode ||
            !mode->text() || *mode->text() != seeded.mode) {
            line("FAILED last cleaning-history record: the demo's newest cycle started at " +
                 std::to_string(seeded.startUtc) + " in mode " + seeded.mode);
            return 1;
        }
    }

    if (longRun) {
        line("staying connected for 20 s");
        std::this_thread::sleep_for(20s);
    }

    // Disconnect.
    Outcome disconnect;
    controller.disconnectFromRobot([&](bool ok, const std::optional<StatusDictionary>& s) {
        std::lock_guard lock(g_waiter.mutex());
        disconnect = {true, ok, s, std::nullopt};
        g_waiter.notify();
    });
    if (!await(disconnect, 20s) || !disconnect.success) {
        return fail("disconnect", disconnect.status);
    }
    line("disconnected: " + statusText(disconnect.status));
    line("the robot received " + std::to_string(peers.robotCommandCount()) + " commands");

    // Leave nothing behind: the stored user and its credentials go with the sign-out.
    QuellarionLoginManager::logout();
    line("signed out");
    QuellarionRuntime::runFor(100ms);
    QuellarionRuntime::shutdown();
    peers.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool longRun = false;
    bool verbose = false;
    bool useAdapter = false;
    bool cloud = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--long") {
            longRun = true;
        } else if (arg == "--verbose") {
            verbose = true;
        } else if (arg == "--adapter") {
            useAdapter = true;
        } else if (arg == "--cloud") {
            cloud = true;
        } else {
            std::cerr << "usage: " << argv[0] << " [--long] [--verbose] [--cloud] [--adapter]"
                      << std::endl;
            return 2;
        }
    }
    const int rc = run(longRun, verbose, useAdapter, cloud);
    if (rc != 0) {
        quellarion::QuellarionRuntime::shutdown();
    }
    return rc;
}
