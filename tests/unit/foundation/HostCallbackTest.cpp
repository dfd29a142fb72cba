#include "foundation/HostCallback.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "quellarion/QuellarionApp.h"
#include "support/ScopedRuntime.h"

namespace quellarion::detail {
namespace {

struct Delegate {
    void hear(const std::string& what) {
        heard.push_back(what);
        if (what == "throw") {
            throw std::runtime_error("host bug");
        }
        if (what == "throw anything") {
            throw 42;
        }
    }
    std::vector<std::string> heard;
};

class HostCallbackTest : public ::testing::Test {
  protected:
    void SetUp() override { QuellarionApp::setIsDebugEnabled(true); }
    void TearDown() override { QuellarionApp::setIsDebugEnabled(false); }
    std::vector<std::string> logged() {
        rt.drain();
        std::vector<std::string> out;
        for (const auto& line : rt.systemLog().lines()) {
            out.push_back(line.text);
        }
        return out;
    }
    testing::ScopedRuntime rt;
};

// A call reaches the live delegate; one that throws is logged and contained;
// a released delegate hears nothing.
TEST_F(HostCallbackTest, TheGuardedDelegateIsCalledInsideTheGuardWhileItLives) {
    auto delegate = std::make_shared<Delegate>();
    const GuardedHost<Delegate> held(delegate);
    EXPECT_TRUE(held.alive());
    EXPECT_TRUE(held == delegate);
    EXPECT_TRUE(held.call([](Delegate& d) { d.hear("hello"); }));
    EXPECT_FALSE(held.call([](Delegate& d) { d.hear("throw"); }));
    EXPECT_FALSE(held.call([](Delegate& d) { d.hear("throw anything"); }));
    EXPECT_EQ(delegate->heard, (std::vector<std::string>{"hello", "throw", "throw anything"}));
    EXPECT_EQ(logged(), (std::vector<std::string>{"PublicLogs: host callback threw: host bug",
                                                  "PublicLogs: host callback threw"}));

    EXPECT_EQ(held.reference().lock(), delegate);
    delegate.reset();  // held weakly
    EXPECT_FALSE(held.alive());
    EXPECT_TRUE(held == nullptr);
    bool called = false;
    EXPECT_FALSE(held.call([&](Delegate&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(GuardedHost<Delegate>().call([&](Delegate&) { called = true; }));
    EXPECT_FALSE(called);
}

TEST_F(HostCallbackTest, ACallbackThatThrowsIsLoggedUnderItsOwnName) {
    EXPECT_TRUE(callHost([] {}));
    EXPECT_FALSE(callHost([] { throw std::runtime_error("late"); }, "host completion"));
    EXPECT_EQ(logged(), std::vector<std::string>{"PublicLogs: host completion threw: late"});
}

}  // namespace
}  // namespace quellarion::detail
