#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionSettings.h"
#include "quellarion/StatusCode.h"

namespace quellarion {

namespace platform {
class Runtime;
}

// The kit-internal members of QuellarionApp. They live in the runtime, so each
// test starts from an unconfigured kit.
namespace app {

std::string appKey();
std::string baseUrl();
AppConfigurationEnv environment();
bool didConfigureApp();

// Lower-cases envString: "prod"/"production", "dev"/"development", "test";
// anything else is notSet. Stores the result in environment().
void setEnv(const std::string& envString);

// The REST host of each environment (QuellarionSettings; "https://" + host +
// "/api" is the base URL). notSet has none.
std::string restHost(AppConfigurationEnv env);
void setRestHost(AppConfigurationEnv env, const std::string& host);
std::string baseUrlFor(AppConfigurationEnv env);

// The REST request timeout (QuellarionSettings::requestTimeout).
std::chrono::milliseconds requestTimeout();
void setRequestTimeout(std::chrono::milliseconds timeout);

// After QuellarionRuntime::shutdown() nothing runs the main queue: a public
// call with a completion asks isShutDown() first and, when true, completes at
// once with shutDownStatus() (generalError "Quellarion SDK is shut down").
bool isShutDown();
StatusCode shutDownStatus();

// What configure() starts once the kit is configured. The kit's top layer
// fills these in; unset ones are skipped.
struct ConfigureHooks {
    std::function<void()> refreshTokenIfNeeded;
    std::function<void()> updateRobotDetailsIfNeeded;
};
void setConfigureHooks(ConfigureHooks hooks);
void setConfigureHooks(platform::Runtime& rt, ConfigureHooks hooks);

// The ten steps of configure(), with the hooks in force.
void configure();

}  // namespace app

namespace detail {

// The debug switch of one runtime's state. The switches that are on are
// counted across the process, so a log call learns at the cost of one load
// that no runtime logs, without looking up its runtime's state.
class DebugSwitch {
  public:
    DebugSwitch() = default;
    DebugSwitch(const DebugSwitch&) = delete;
    DebugSwitch& operator=(const DebugSwitch&) = delete;
    ~DebugSwitch() {
        if (m_on.load()) {
            s_switchesOn.fetch_sub(1, std::memory_order_release);
        }
    }

    bool isOn() const { return m_on.load(); }
    void set(bool on) {
        if (m_on.exchange(on) != on) {
            s_switchesOn.fetch_add(on ? 1 : -1, std::memory_order_release);
        }
    }
    // False while every switch of the process is off.
    static bool anyOn() { return s_switchesOn.load(std::memory_order_acquire) != 0; }

  private:
    std::atomic<bool> m_on{false};
    static std::atomic<int> s_switchesOn;
};

// Process state of the configuration, one per runtime. Callable from any
// thread: the host's setters run on its own thread, so the state keeps its
// mutex (the debug switch is atomic).
struct AppState {
    std::mutex mutex;
    std::string appKey;
    std::string baseUrl;
    AppConfigurationEnv environment = AppConfigurationEnv::notSet;
    bool didConfigureApp = false;
    DebugSwitch isDebugEnabled;
    std::weak_ptr<QuellarionLogsProtocol> logsDelegate;
    // The host's settings, applied by QuellarionApp::setSettings().
    QuellarionSettings settings;
    app::ConfigureHooks hooks;
};
AppState& appState();
AppState& appState(platform::Runtime& rt);

}  // namespace detail

}  // namespace quellarion
