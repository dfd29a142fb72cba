#include "platform/Runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "support/ScopedRuntime.h"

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

// State confined to the main queue asserts where it is touched: on the queue's
// thread (or before anyone runs the queue) it goes on; from any other thread
// the kit stops.
TEST(MainQueueAssertion, StopsOffTheQueueOnly) {
    testing::ScopedRuntime rt;
    testing::ScopedFatalCatcher catcher;
    // Nobody has run the queue yet: every thread may.
    assertOnMainQueue("before");  // a stop would throw FatalStop here
    rt.drain();                   // this thread now runs the queue
    assertOnMainQueue("on the queue");
    std::string stopped;
    std::thread other([&] {
        try {
            KIT_ASSERT_ON_MAIN_QUEUE();
        } catch (const testing::FatalStop& stop) {
            stopped = stop.message;
        }
    });
    other.join();
    EXPECT_NE(stopped.find("runs off the main queue"), std::string::npos) << stopped;
    // Work posted from that thread runs on the queue, where the check passes.
    bool ran = false;
    std::thread poster([&] {
        rt.queue().post([&] {
            assertOnMainQueue("posted");
            ran = true;
        });
    });
    poster.join();
    rt.drain();
    EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace quellarion::platform
