#include "platform/Runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace quellarion::platform {
namespace {

TEST(RuntimeShutdown, RunsTheHooksOnceNewestFirstWhileTheQueueStillTakesWork) {
    Runtime::Options o;
    o.mode = Runtime::Mode::Simulated;
    o.startKitThread = false;
    Runtime rt(o);
    std::string order;
    rt.onShutdown([&] { order += "a"; });
    rt.onShutdown([&] {
        order += "b";
        // A layer cancelling its work posts the completions from here.
        rt.mainQueue().post([&] { order += "+"; });
    });
    rt.shutdown();
    EXPECT_EQ(order, "ba");
    rt.mainQueue().runUntilIdle();
    EXPECT_EQ(order, "ba+");
    rt.shutdown();  // the hooks ran already
    EXPECT_EQ(order, "ba+");
}

}  // namespace
}  // namespace quellarion::platform
