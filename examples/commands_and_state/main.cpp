// Commands and state: connect to the robot, watch the state it reports
// (observeSystemState) and the answers to commands (observeCommandsAcknolage),
// start a cleaning mode, set a delayed start, read the water temperature, then
// disconnect. sendCommand's own callback says how the command was handed over;
// the robot's answer comes later through the delegate. A failed step prints
// its status and the program exits with 1.
#include <quellarion/Quellarion.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "DemoPeers.h"
#include "ExampleSupport.h"

using namespace quellarion;
using namespace demo;

namespace {

// What the robot has reported so far.
struct Seen {
    int states = 0;
    ValueMap lastState;
    std::map<AppCommand, int> acknowledgements;
    int acknowledged(AppCommand command) const {
        const auto it = acknowledgements.find(command);
        return it == acknowledgements.end() ? 0 : it->second;
    }
};

// The host's delegate: the kit calls it on its main queue.
class RobotWatcher final : public QuellarionRobotControllerProtocol {
  public:
    void observeSystemState(const ValueMap& state) override {
        const auto pick = [&](const char* key) {
            const Value* v = state.find(key);
            return v ? oneLine(*v) : std::string("-");
        };
        say("state: pwsState " + pick("pwsState") + ", robotState " + pick("robotState") +
            ", cleaningMode " + pick("cleaningMode"));
        changed([&] {
            ++m_seen.states;
            m_seen.lastState = state;
        });
    }
    void observeCommandsAcknolage(AppCommand command, const std::optional<Value>& data,
                                  const StatusDictionary& status) override {
        say("acknowledgement of " + std::string(caseName(command)) + ": " + statusText(status) +
            (data ? ", data " + oneLine(*data) : std::string()));
        changed([&] { ++m_seen.acknowledgements[command]; });
    }
    void connectionStatus(RobotConnectionStatus status) override {
        say("connection: " + rawValue(status));
    }

    Seen seen() {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    // Waits until what the robot reported satisfies `done`.
    bool waitFor(const std::function<bool(const Seen&)>& done, std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return done(m_seen); });
    }

  private:
    void changed(const std::function<void()>& update) {
        std::lock_guard lock(m_mutex);
        update();
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Seen m_seen;
};

// Sends one command and waits until the robot's answer satisfies `answered`
// (given what was seen before the command); false when a step failed.
bool send(RobotWatcher& watcher, const std::string& label, AppCommand command,
          std::optional<ValueList> args,
          const std::function<bool(const Seen& before, const Seen& now)>& answered) {
    const Seen before = watcher.seen();
    Pending<std::optional<StatusDictionary>> handedOver;
    QuellarionRobotController::shared().sendCommand(command, args, handedOver.receiver());
    const auto status = handedOver.wait(20s).value_or(std::nullopt);
    if (!succeeded(status)) {
        fail(label, status);
        return false;
    }
    say(label + ": handed over; waiting for the robot's answer");
    if (!watcher.waitFor([&](const Seen& now) { return answered(before, now); }, 20s)) {
        say("FAILED " + label + ": the robot did not answer as expected");
        return false;
    }
    return true;
}

}  // namespace

int main() {
    Demo demo;
    if (!demo.start()) {
        return 1;
    }
    const StatusDictionary signedIn = signIn(demo.peers().account());
    if (!succeeded(signedIn)) {
        return fail("sign-in", signedIn);
    }
    const auto uuid = findRobot();
    if (!uuid) {
        say("FAILED scan: no robot of the user was listed");
        return 1;
    }

    // The delegate is held weakly: the host keeps it alive.
    auto watcher = std::make_shared<RobotWatcher>();
    QuellarionRobotController::shared().setDelegate(watcher);
    const Outcome connect = connectRobot(*uuid);
    if (!connect.success) {
        return fail("connect", connect.status);
    }
    say("connected: " + statusText(connect.status));
    // After connecting the kit asks the robot for its state.
    if (!watcher->waitFor([](const Seen& now) { return now.states > 0; }, 20s)) {
        say("FAILED state: the robot reported no state");
        return 1;
    }

    // The new mode shows in the robot's state: "cleaningMode" {"floor": minutes}.
    if (!send(*watcher, "start cleaning mode floor", AppCommand::setCleaningMode,
              ValueList{Value("floor")}, [](const Seen&, const Seen& now) {
                  const Value* mode = now.lastState.find("cleaningMode");
                  return mode && mode->map() && mode->map()->find("floor");
              })) {
        return 1;
    }
    ValueMap delay;
    delay.set("delayTime", Value(std::int64_t{60}));  // minutes
    delay.set("isEnabled", Value(true));
    delay.set("mode", Value("floor"));
    // The power supply's answer to a delayed start stays inside the kit: no
    // acknowledgement reaches the delegate, so handing it over is the step.
    if (!send(*watcher, "set a delayed start of 60 minutes", AppCommand::setDelayTime,
              ValueList{Value(delay)}, [](const Seen&, const Seen&) { return true; })) {
        return 1;
    }
    // The reading comes as the data of the acknowledgement.
    if (!send(*watcher, "read the water temperature", AppCommand::temperature, std::nullopt,
              [](const Seen& before, const Seen& now) {
                  return now.acknowledged(AppCommand::temperature) >
                         before.acknowledged(AppCommand::temperature);
              })) {
        return 1;
    }

    const Outcome disconnect = disconnectRobot();
    if (!disconnect.success) {
        return fail("disconnect", disconnect.status);
    }
    say("disconnected: " + statusText(disconnect.status));
    return signOut();
}
