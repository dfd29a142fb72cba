// The public configure() of the kit: it wires the subsystems into the
// configuration step, then runs it.
#include "account/QuellarionApiManager.h"
#include "controller/QuellarionRobotController.h"
#include "foundation/AppConfiguration.h"
#include "quellarion/QuellarionApp.h"

namespace quellarion {

void QuellarionApp::configure() {
    app::ConfigureHooks hooks;
    hooks.refreshTokenIfNeeded = [] { QuellarionApiManager::refreshTokenIfNeeded(); };
    hooks.updateRobotDetailsIfNeeded = [] {
        QuellarionRobotController::updateRobotDetailsIfNeeded();
    };
    app::setConfigureHooks(std::move(hooks));
    app::configure();
}

}  // namespace quellarion
