#include "sdk/KitWiring.h"

#include <gtest/gtest.h>

#include "cloud/analytics/AnalyticsRecord.h"
#include "foundation/AppConfiguration.h"
#include "platform/Runtime.h"
#include "support/ScopedRuntime.h"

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

}  // namespace
}  // namespace quellarion
