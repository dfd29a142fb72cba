#pragma once

// What every example does around the kit's calls, through the public headers
// only: print a line, wait (in real time, bounded) for a completion that the
// kit runs on its own main queue, read a status dictionary, and the steps the
// examples share (start the demo peers and configure the kit, sign in, find
// the robot by scanning).

#include <quellarion/Quellarion.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DemoPeers.h"

namespace demo {

using namespace std::chrono_literals;

// One line on standard output; the kit's callbacks print from its own thread.
inline void say(const std::string& text) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::cout << text << std::endl;
}

// The descriptions of a status dictionary ("1" -> "StatusCode: 1 - Success").
inline std::string statusText(const std::optional<quellarion::StatusDictionary>& status) {
    if (!status || status->empty()) {
        return "(no status)";
    }
    std::string out;
    for (const auto& [code, description] : *status) {
        out += (out.empty() ? "" : "; ") + description;
    }
    return out;
}

inline bool succeeded(const std::optional<quellarion::StatusDictionary>& status) {
    return status && status->count("1") == 1;
}

// A failed step: its status printed, the exit status of the example.
inline int fail(const std::string& step,
                const std::optional<quellarion::StatusDictionary>& status) {
    say("FAILED " + step + ": " + statusText(status));
    return 1;
}

// A value as one line of JSON.
inline std::string oneLine(const quellarion::Value& value) {
    std::string out;
    bool inString = false;
    // Wrapped in a list, so that a plain value renders too; the brackets go again.
    const std::string text = quellarion::Value(quellarion::ValueList{value}).json();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"' && (i == 0 || text[i - 1] != '\\')) {
            inString = !inString;
        }
        if (inString || (c != '\n' && c != ' ')) {
            out.push_back(c);
        }
    }
    return out.size() >= 2 ? out.substr(1, out.size() - 2) : out;
}

// The result of one kit call. The kit runs each completion exactly once, on
// its main queue; receiver() is the completion's end that keeps the result,
// wait() blocks the caller until it has come or `bound` has passed.
template <class Result>
class Pending {
  public:
    auto receiver() const {
        return [state = m_state](Result result) {
            std::lock_guard lock(state->mutex);
            state->result = std::move(result);
            state->arrived.notify_all();
        };
    }
    std::optional<Result> wait(std::chrono::milliseconds bound) const {
        std::unique_lock lock(m_state->mutex);
        m_state->arrived.wait_for(lock, bound, [&] { return m_state->result.has_value(); });
        return m_state->result;
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<Result> result;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// The outcome of a call whose completion is (success, status).
struct Outcome {
    bool success = false;
    std::optional<quellarion::StatusDictionary> status;
};

// A directory of the run, removed at the end.
struct RunDirectory {
    std::filesystem::path path;
    RunDirectory() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quellarion-example-XXXXXX").string();
        if (char* made = ::mkdtemp(pattern.data())) {
            path = made;
        }
    }
    ~RunDirectory() {
        std::error_code ec;
        if (!path.empty()) {
            std::filesystem::remove_all(path, ec);
        }
    }
};

// The demo peers of a run and the kit configured against them. At the end
// the kit's runtime is shut down first, then the peers stop.
class Demo {
  public:
    // Starts the peers and configures the kit; false (with the reason
    // printed) when a peer did not start.
    bool start(DemoPeers::Options options = {}) {
        std::string error;
        options.runDirectory = m_run.path.string();
        if (m_run.path.empty() || !m_peers.start(options, error)) {
            say("FAILED start of the demo peers: " + (error.empty() ? "no run directory" : error));
            return false;
        }
        // Demo only: the examples' bundle names the test environment, and the
        // settings point it at the demo peers. A real host keeps the defaults.
        quellarion::QuellarionSettings settings = quellarion::QuellarionApp::settings();
        m_peers.applyTo(settings);
        quellarion::QuellarionApp::setSettings(settings);
        quellarion::QuellarionApp::configure();
        say("configured: Quellarion SDK " + quellarion::QuellarionApp::SDKVersion());
        return true;
    }
    DemoPeers& peers() { return m_peers; }
    ~Demo() {
        quellarion::QuellarionRuntime::shutdown();
        m_peers.stop();
    }

  private:
    RunDirectory m_run;
    DemoPeers m_peers;
};

// Signs the demo user in; the status of the sign-in.
inline quellarion::StatusDictionary signIn(const DemoAccount& account) {
    Pending<quellarion::StatusDictionary> signedIn;
    quellarion::QuellarionLoginManager::login(
        account.email, account.password,
        [done = signedIn.receiver()](const quellarion::StatusDictionary& status,
                                     const quellarion::Value&) { done(status); });
    return signedIn.wait(40s).value_or(quellarion::StatusDictionary{});
}

// Collects what a scan lists. Each call of newDevicesFound hands over every
// robot found so far, each a dictionary of "name", "rssi", "robotDetails",
// "peripheralStringUUID" and "status".
class ScanCollector final : public quellarion::BLEScanDataDelegate {
  public:
    void newDevicesFound(const std::vector<quellarion::ValueMap>& robots) override {
        std::lock_guard lock(m_mutex);
        m_robots = robots;
        m_changed.notify_all();
    }
    void BLEStatus(const std::optional<quellarion::StatusDictionary>& status) override {
        say("scanner: " + statusText(status));
    }
    // Waits until a robot is listed whose details the server confirmed
    // ("status" holds "1"); every robot listed by then.
    std::vector<quellarion::ValueMap> waitForConfirmedRobot(std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, bound, [&] { return confirmed(); });
        return m_robots;
    }
    static bool isConfirmed(const quellarion::ValueMap& robot) {
        const quellarion::Value* status = robot.find("status");
        return status && status->map() && status->map()->find("1");
    }

  private:
    bool confirmed() const {
        for (const auto& robot : m_robots) {
            if (isConfirmed(robot)) {
                return true;
            }
        }
        return false;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<quellarion::ValueMap> m_robots;
};

// Scans until the robot is listed; its peripheral identifier (UUID text).
inline std::optional<std::string> findRobot(std::chrono::milliseconds bound = 30s) {
    auto collector = std::make_shared<ScanCollector>();
    quellarion::QuellarionBLEScanner scanner(collector);
    scanner.startScanning();
    const auto robots = collector->waitForConfirmedRobot(bound);
    scanner.stopScanning();
    for (const auto& robot : robots) {
        const quellarion::Value* id = robot.find("peripheralStringUUID");
        if (ScanCollector::isConfirmed(robot) && id && id->text()) {
            return *id->text();
        }
    }
    return std::nullopt;
}

// Connects the robot found by a scan; the outcome of the connect.
inline Outcome connectRobot(const std::string& peripheralStringUUID) {
    Pending<Outcome> connected;
    quellarion::QuellarionRobotController::shared().connectToRobot(
        peripheralStringUUID,
        [done = connected.receiver()](bool ok, const std::optional<quellarion::StatusDictionary>& s,
                                      const std::optional<quellarion::ValueMap>&) {
            done({ok, s});
        });
    return connected.wait(40s).value_or(Outcome{});
}

// Disconnects the robot; the outcome of the disconnect.
inline Outcome disconnectRobot() {
    Pending<Outcome> disconnected;
    quellarion::QuellarionRobotController::shared().disconnectFromRobot(
        [done = disconnected.receiver()](bool ok,
                                         const std::optional<quellarion::StatusDictionary>& s) {
            done({ok, s});
        });
    return disconnected.wait(20s).value_or(Outcome{});
}

// Signs out and lets the kit finish its work; the example's exit status.
inline int signOut() {
    quellarion::QuellarionLoginManager::logout();
    say("signed out");
    quellarion::QuellarionRuntime::runFor(100ms);
    return 0;
}

}  // namespace demo
