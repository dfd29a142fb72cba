#include "protocol/session/ControllerLink.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/FakeControllerLink.h"
#include "support/RecordingDataProtocol.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

// Without a controller every connection and in-session disconnection fails,
// exactly once, on the main queue and never inside the caller's call.
TEST(ControllerLinkTest, TheDefaultFailsEachRequestOnceOnTheQueue) {
    testing::ScopedRuntime rt;
    const auto link = ControllerLink::current();
    int connects = 0;
    int disconnects = 0;
    link->connectToRobot("uuid", [&](bool ok, auto status, auto robot) {
        EXPECT_FALSE(ok);
        EXPECT_FALSE(status);
        EXPECT_FALSE(robot);
        ++connects;
    });
    link->inSessionDicsonnection(true, [&](bool ok, auto) {
        EXPECT_FALSE(ok);
        ++disconnects;
    });
    EXPECT_EQ(connects + disconnects, 0);  // not inside the caller's stack
    rt.drain();
    rt.drain();
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 1);
    link->connectToRobot(std::nullopt, nullptr);  // no completion: nothing to call
    rt.drain();
    EXPECT_FALSE(link->needToResetData());
    EXPECT_FALSE(link->sdkMovedFromBleToWifi());
    EXPECT_FALSE(link->historyDataReady());
    EXPECT_EQ(link->hostDelegate(), nullptr);
}

// A test installs a fake through its runtime; a fresh runtime has the default again.
TEST(ControllerLinkTest, AFakeInstalledOnRequestServesThatRuntimeOnly) {
    {
        testing::ScopedRuntime rt;
        const auto fake = rt.install<testing::FakeControllerLink>();
        auto host = std::make_shared<QuellarionRobotControllerProtocol>();
        fake->delegate = host;
        EXPECT_EQ(ControllerLink::current(), fake);
        EXPECT_EQ(ControllerLink::current()->hostDelegate(), host);
        host.reset();
        EXPECT_EQ(ControllerLink::current()->hostDelegate(), nullptr);  // held weakly
    }
    testing::ScopedRuntime fresh;
    EXPECT_EQ(std::dynamic_pointer_cast<testing::FakeControllerLink>(ControllerLink::current()),
              nullptr);
}

}  // namespace
}  // namespace quellarion
