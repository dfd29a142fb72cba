#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "quellarion/QuellarionApp.h"

namespace quellarion {

namespace platform {
class Runtime;
}

enum class AppConfigurationEnv { production, development, test, notSet };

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

// The REST host of each environment (a setting; "https://" + host + "/api" is
// the base URL). notSet has none.
std::string restHost(AppConfigurationEnv env);
void setRestHost(AppConfigurationEnv env, const std::string& host);
std::string baseUrlFor(AppConfigurationEnv env);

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
    std::string restHosts[3] = {"api.quellarion.com", "api-dev.quellarion.com",
                                "api-test.quellarion.com"};
    app::ConfigureHooks hooks;
};
AppState& appState();
AppState& appState(platform::Runtime& rt);

}  // namespace detail

}  // namespace quellarion
