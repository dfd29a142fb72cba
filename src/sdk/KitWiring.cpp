#include "sdk/KitWiring.h"

#include <atomic>

#include "account/QuellarionApiManager.h"
#include "cloud/CloudLayers.h"
#include "cloud/analytics/AWSAnalyticsService.h"
#include "cloud/analytics/AnalyticsRecord.h"
#include "controller/ControllerLayers.h"
#include "controller/QuellarionRobotControllerCore.h"
#include "foundation/AppConfiguration.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// Set once a runtime is wired: its layers hold state (the analytics store and
// its upload, the cloud manager's seams), so they are installed only once.
struct KitWired {
    std::atomic<bool> done{false};
};

}  // namespace

void installKitLayers(platform::Runtime& rt) {
    if (rt.singleton<KitWired>()->done.exchange(true)) {
        return;
    }
    app::ConfigureHooks hooks;
    hooks.refreshTokenIfNeeded = [] { QuellarionApiManager::refreshTokenIfNeeded(); };
    // configure() runs on the host's thread; the controller's state is the main queue's.
    hooks.updateRobotDetailsIfNeeded = [] {
        platform::Runtime::current().mainQueue().post(
            [] { QuellarionRobotControllerCore::updateRobotDetailsIfNeeded(); });
    };
    app::setConfigureHooks(rt, std::move(hooks));
    installControllerLayers(rt);
    installCloudLayers(rt);
    // Analytics records are kept in the defaults store and uploaded at the next run.
    rt.setLayer<AnalyticsRecordStore>(
        std::make_shared<AnalyticsRecord>(rt, std::make_shared<AWSAnalyticsService>()));
}

}  // namespace quellarion
