#include "sdk/KitWiring.h"

#include <gtest/gtest.h>

#include "account/AccountControllerLink.h"
#include "cloud/analytics/AnalyticsRecord.h"
#include "foundation/AppConfiguration.h"
#include "model/session/TransportChoice.h"
#include "platform/Runtime.h"
#include "protocol/session/CloudTransport.h"
#include "quellarion/QuellarionApp.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion {
namespace {

// Registered as the builder, the wiring reaches every runtime when it is built.
TEST(KitWiringTest, EveryRuntimeBuiltAfterRegistrationIsWired) {
    {
        testing::ScopedRuntime unwired;
        EXPECT_FALSE(detail::appState(unwired.runtime()).hooks.refreshTokenIfNeeded);
        EXPECT_FALSE(std::dynamic_pointer_cast<AnalyticsRecord>(
            unwired.runtime().layer<AnalyticsRecordStore>()));
    }
    const auto previous = platform::Runtime::setBuilder(&installKitLayers);
    {
        testing::ScopedRuntime wired;
        const auto& hooks = detail::appState(wired.runtime()).hooks;
        EXPECT_TRUE(hooks.refreshTokenIfNeeded);
        EXPECT_TRUE(hooks.updateRobotDetailsIfNeeded);
        // Analytics records are kept across runs and uploaded.
        EXPECT_TRUE(std::dynamic_pointer_cast<AnalyticsRecord>(
            wired.runtime().layer<AnalyticsRecordStore>()));
    }
    platform::Runtime::setBuilder(previous);
}

// configure() may be called again (a host that reloads its bundle): it reads
// the file again, but the layers in force stay, with what they hold (the
// analytics store and its upload, the cloud link, the controller's seams).
TEST(KitWiringTest, ASecondConfigureKeepsTheLayersInForce) {
    const auto previous = platform::Runtime::setBuilder(&installKitLayers);
    {
        testing::ScopedRuntime rt;
        testing::TempDir dir;
        rt.bundle().bundleDirectory = dir.path();
        dir.write("QuellarionSDK-Info.plist",
                  R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                  "<key>AppKey</key><string>app-key-1</string>"
                  "<key>Environment</key><string>test</string></dict></plist>");
        app::setRestHost(AppConfigurationEnv::test, "127.0.0.1:9");
        auto& runtime = rt.runtime();
        QuellarionApp::configure();
        const auto analytics = runtime.layer<AnalyticsRecordStore>();
        const auto cloud = runtime.layer<CloudTransport>();
        const auto account = runtime.layer<AccountControllerLink>();
        const auto choice = runtime.layer<TransportChoice>();
        dir.write("QuellarionSDK-Info.plist",
                  R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                  "<key>AppKey</key><string>app-key-2</string></dict></plist>");
        QuellarionApp::configure();
        EXPECT_EQ(app::appKey(), "app-key-2");
        EXPECT_EQ(app::environment(), AppConfigurationEnv::test);
        EXPECT_EQ(runtime.layer<AnalyticsRecordStore>(), analytics);
        EXPECT_EQ(runtime.layer<CloudTransport>(), cloud);
        EXPECT_EQ(runtime.layer<AccountControllerLink>(), account);
        EXPECT_EQ(runtime.layer<TransportChoice>(), choice);
    }
    platform::Runtime::setBuilder(previous);
}

}  // namespace
}  // namespace quellarion
