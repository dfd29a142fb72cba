#include "foundation/HostCallback.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/HostCompletion.h"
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

// A host completion the kit took in runs once, at its first call; what has
// not run when the kit shuts down is paid there with the shut-down status (a
// throwing one contained), and a late answer finds it spent. After shutdown a
// completion is paid at once, on the calling thread, and the call goes no
// further; a delegate hears nothing any more.
TEST_F(HostCallbackTest, AHostCompletionRunsOnceAndWhatIsOwedIsPaidAtShutdown) {
    using Completion = std::function<void(bool, const StatusDictionary&)>;
    std::vector<std::string> heard;
    const auto record = [&heard](std::string name) {
        return Completion([&heard, name](bool ok, const StatusDictionary& status) {
            heard.push_back(name + (ok ? ":ok:" : ":failed:") +
                            (status.empty() ? "" : status.begin()->first));
            if (name == "throwing") {
                throw std::runtime_error("host bug");
            }
        });
    };
    const auto payShutDown = [](auto& host, const StatusDictionary& status) {
        host(false, status);
    };
    auto answered = acceptHostCompletion(record("answered"), payShutDown);
    auto throwing = acceptHostCompletion(record("throwing"), payShutDown);
    auto owed = acceptHostCompletion(record("owed"), payShutDown);
    ASSERT_TRUE(answered && throwing && owed);
    (*answered)(true, {{"1", "first"}});
    (*answered)(true, {{"1", "again"}});
    EXPECT_EQ(heard, std::vector<std::string>{"answered:ok:1"});

    auto delegate = std::make_shared<Delegate>();
    const GuardedHost<Delegate> held(delegate);
    EXPECT_TRUE(rt.runtime().shutdown());
    EXPECT_EQ(heard, (std::vector<std::string>{"answered:ok:1", "throwing:failed:-101",
                                               "owed:failed:-101"}));
    (*owed)(true, {{"1", "late"}});
    EXPECT_EQ(heard.size(), 3u);

    EXPECT_FALSE(acceptHostCompletion(record("after"), payShutDown));
    EXPECT_EQ(heard.back(), "after:failed:-101");
    EXPECT_FALSE(held.call([](Delegate& d) { d.hear("after shutdown"); }));
    EXPECT_TRUE(delegate->heard.empty());
}

}  // namespace
}  // namespace quellarion::detail
