/*
 * Checks one-shot and repeating timers, and posts tied to an owner, on a queue whose clock the
 * test moves by hand. Delays are therefore exact and no test sleeps: runFor() moves the time on
 * and runs what falls due, and the tasks leave their traces in the fixture.
 */
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace quellarion::platform {
namespace {

using namespace std::chrono_literals;

class TimerTest : public ::testing::Test {
  protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Built from clock, which must therefore stay declared above it.
    MainQueue queue{clock};
    std::vector<std::string> ran;
};

TEST_F(TimerTest, OneShotRunsOnceAtItsDelayAndIsThenNoLongerSet) {
    Timer timer(queue);
    timer.scheduleOnce(4s, [&] { ran.push_back("fired"); });
    EXPECT_TRUE(timer.isSet());
    queue.runFor(3999ms);
    EXPECT_TRUE(ran.empty());
    queue.runFor(1ms);
    EXPECT_EQ(ran, std::vector<std::string>{"fired"});
    EXPECT_FALSE(timer.isSet());
    queue.runFor(60s);
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(TimerTest, RepeatingRunsEveryIntervalUntilCancelledFromItsOwnTask) {
    Timer timer(queue);
    int count = 0;
    // Runs fall at 5, 10 and 15 seconds, and the third cancels from inside. Without that, the
    // 64.999 seconds driven below would give 12 runs.
    timer.scheduleRepeating(5s, [&] {
        if (++count == 3) {
            timer.cancel();
        }
    });
    queue.runFor(4999ms);
    EXPECT_EQ(count, 0);
    queue.runFor(60s);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(timer.isSet());
}

TEST_F(TimerTest, ReschedulingReplacesThePendingRunAndDestructionCancelsIt) {
    {
        Timer timer(queue);
        timer.scheduleOnce(2s, [&] { ran.push_back("old"); });
        timer.scheduleOnce(3s, [&] { ran.push_back("new"); });
        queue.runFor(10s);
        EXPECT_EQ(ran, std::vector<std::string>{"new"});
        // Still pending when the scope ends, so the later runFor() shows that the destructor took
        // it off the queue.
        timer.scheduleOnce(1s, [&] { ran.push_back("after destruction"); });
    }
    queue.runFor(10s);
    EXPECT_EQ(ran, std::vector<std::string>{"new"});
}

TEST_F(TimerTest, ATaskMayDestroyItsOwnHandle) {
    auto timer = std::make_unique<Timer>(queue);
    // The handle goes while its task is running, and the next line still uses a capture. The
    // callable must therefore stay alive until it returns.
    timer->scheduleOnce(1s, [&] {
        timer.reset();
        ran.push_back("done");
    });
    queue.runFor(2s);
    EXPECT_EQ(ran, std::vector<std::string>{"done"});
    EXPECT_EQ(timer, nullptr);
}

TEST_F(TimerTest, AMovedHandleKeepsTheTimerAndTheSourceIsEmpty) {
    Timer a(queue);
    a.scheduleOnce(1s, [&] { ran.push_back("moved"); });
    Timer b = std::move(a);
    EXPECT_FALSE(a.isSet());  // NOLINT(bugprone-use-after-move): the moved-from state is documented
    EXPECT_TRUE(b.isSet());
    queue.runFor(2s);
    EXPECT_EQ(ran, std::vector<std::string>{"moved"});
}

TEST_F(TimerTest, PostWeakSkipsAnOwnerThatIsGone) {
    struct Owner {
        std::vector<std::string>* log;
    };
    auto alive = std::make_shared<Owner>(Owner{&ran});
    auto gone = std::make_shared<Owner>(Owner{&ran});
    postWeak(queue, alive, [](Owner& o) { o.log->push_back("alive"); });
    postWeak(queue, gone, [](Owner& o) { o.log->push_back("gone"); });
    // Released after posting but before the queue runs, so the post must not keep its owner alive
    // and has to look for it at run time.
    gone.reset();
    queue.runUntilIdle();
    EXPECT_EQ(ran, std::vector<std::string>{"alive"});
}

}  // namespace
}  // namespace quellarion::platform
