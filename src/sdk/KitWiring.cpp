#include "sdk/KitWiring.h"

#include "account/QuellarionApiManager.h"
#include "controller/ControllerLayers.h"
#include "controller/QuellarionRobotControllerCore.h"
#include "foundation/AppConfiguration.h"
#include "platform/Runtime.h"

namespace quellarion {

void installKitLayers(platform::Runtime& rt) {
    app::ConfigureHooks hooks;
    hooks.refreshTokenIfNeeded = [] { QuellarionApiManager::refreshTokenIfNeeded(); };
    // configure() runs on the host's thread; the controller's state is the main queue's.
    hooks.updateRobotDetailsIfNeeded = [] {
        platform::Runtime::current().mainQueue().post(
            [] { QuellarionRobotControllerCore::updateRobotDetailsIfNeeded(); });
    };
    app::setConfigureHooks(rt, std::move(hooks));
    installControllerLayers(rt);
}

}  // namespace quellarion
