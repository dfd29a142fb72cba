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

// Process state of the configuration, one per runtime. Callable from any
// thread: the host's setters run on its own thread, so the state keeps its
// mutex (the debug switch is atomic).
struct AppState {
    std::mutex mutex;
    std::string appKey;
    std::string baseUrl;
    AppConfigurationEnv environment = AppConfigurationEnv::notSet;
    bool didConfigureApp = false;
    std::atomic<bool> isDebugEnabled{false};
    std::weak_ptr<QuellarionLogsProtocol> logsDelegate;
    // The host's settings, applied by QuellarionApp::setSettings().
    QuellarionSettings settings;
    app::ConfigureHooks hooks;
};
AppState& appState();
AppState& appState(platform::Runtime& rt);

}  // namespace detail

}  // namespace quellarion
