#include "sdk/KitWiring.h"

#include "account/QuellarionApiManager.h"
#include "controller/QuellarionRobotController.h"
#include "foundation/AppConfiguration.h"
#include "platform/Runtime.h"

namespace quellarion {

void installKitLayers(platform::Runtime& rt) {
    app::ConfigureHooks hooks;
    hooks.refreshTokenIfNeeded = [] { QuellarionApiManager::refreshTokenIfNeeded(); };
    hooks.updateRobotDetailsIfNeeded = [] {
        QuellarionRobotController::updateRobotDetailsIfNeeded();
    };
    app::setConfigureHooks(rt, std::move(hooks));
}

}  // namespace quellarion
