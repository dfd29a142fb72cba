/*
 * Checks the order, timing and threading of a task queue. The fixture's tests have no queue
 * thread: they run tasks by calling runUntilIdle() or runFor(), with time moved by a manual clock.
 * Most of the thread tests call start() on a steady clock, after which tasks run on the queue's
 * own thread, and end with shutdown().
 */
#include "platform/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quellarion::platform {
namespace {

using namespace std::chrono_literals;

class MainQueueTest : public ::testing::Test {
  protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    // Built from clock, so it has to be declared after it.
    MainQueue queue{clock};
    std::vector<std::string> ran;
};

TEST_F(MainQueueTest, PostedTasksRunInOrderAndNeverInsideThePostersStack) {
    queue.post([&] {
        ran.push_back("a");
        queue.post([&] { ran.push_back("c"); });
        ran.push_back("b");
    });
    EXPECT_TRUE(ran.empty());
    // Two tasks ran: the outer one and the one it posted, which was picked up in the same call.
    // The nested task waited for the outer to finish, hence "c" after "b".
    EXPECT_EQ(queue.runUntilIdle(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(MainQueueTest, TimersFireOnlyWhenTheManualClockReachesThem) {
    queue.postAfter(4s, [&] { ran.push_back("4s"); });
    queue.postAfter(15s, [&] { ran.push_back("15s"); });
    queue.postAfter(1500ms, [&] { ran.push_back("1.5s"); });
    queue.runUntilIdle();
    EXPECT_TRUE(ran.empty());
    // Stops one millisecond short of the 4s timer. The timers were posted out of order, so they
    // must fire by due time, not by posting order.
    queue.runFor(3999ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"1.5s"}));
    queue.runFor(1ms);
    EXPECT_EQ(ran, (std::vector<std::string>{"1.5s", "4s"}));
    // Brings the total to 3.999 + 0.001 + 11 = 15 seconds, exactly when the last timer is due.
    queue.runFor(11s);
    EXPECT_EQ(ran, (std::vector<std::string>{"1.5s", "4s", "15s"}));
}

TEST_F(MainQueueTest, ATimerArmedByATimerRunsAtItsOwnDueTime) {
    // A repeating poll re-arms itself; runFor must not run it more often than its period.
    std::function<void()> poll = [&] {
        ran.push_back("poll");
        queue.postAfter(5s, poll);
    };
    queue.postAfter(5s, poll);
    queue.runFor(20s);
    // Runs at 5, 10, 15 and 20 seconds; a timer due exactly at the end of the span still fires.
    EXPECT_EQ(ran.size(), 4u);
}

TEST_F(MainQueueTest, CancelledTimerNeverRuns) {
    auto id = queue.postAfter(10s, [&] { ran.push_back("verdict"); });
    EXPECT_TRUE(queue.isScheduled(id));
    queue.cancel(id);
    queue.cancel(id);     // twice is harmless
    queue.cancel(99999);  // unknown id is harmless
    EXPECT_FALSE(queue.isScheduled(id));
    queue.runFor(1min);
    EXPECT_TRUE(ran.empty());
}

TEST_F(MainQueueTest, AThrowingTaskIsReportedAndTheQueueGoesOn) {
    std::vector<std::string> errors;
    queue.setErrorHandler([&](const std::string& e) { errors.push_back(e); });
    queue.post([] { throw std::runtime_error("host callback failed"); });
    queue.post([&] { ran.push_back("next"); });
    queue.runUntilIdle();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("host callback failed"), std::string::npos);
    EXPECT_EQ(ran, (std::vector<std::string>{"next"}));
}

TEST(MainQueueThreadTest, SyncFromAnotherThreadRunsOnTheKitThread) {
    MainQueue queue(std::make_shared<SteadyClock>());
    queue.start();
    std::thread::id ranOn;
    // Returns the task's result once it has run, so ranOn can be read below without a lock.
    const int result = queue.sync([&] {
        ranOn = std::this_thread::get_id();
        return 42;
    });
    EXPECT_EQ(result, 42);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(queue.shutdown(1s));
}

TEST(MainQueueThreadTest, RealClockTimersFireOnTheKitThread) {
    MainQueue queue(std::make_shared<SteadyClock>());
    queue.start();
    std::atomic<int> fired{0};
    queue.postAfter(20ms, [&] { ++fired; });
    // Bounds the wait, so a timer that never fires fails the test instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (fired.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(fired.load(), 1);
    EXPECT_TRUE(queue.shutdown(1s));
}

TEST(MainQueueThreadTest, SyncOnTheQueuesOwnThreadRunsInline) {
    auto clock = std::make_shared<ManualClock>();
    MainQueue queue(clock);
    int inner = 0;
    // Queuing the inner task and waiting for it would deadlock here, since the only thread that
    // could run it is the one waiting.
    queue.post([&] { inner = queue.sync([] { return 7; }); });
    queue.runUntilIdle();
    EXPECT_EQ(inner, 7);
}

TEST(MainQueueThreadTest, PostsFromManyThreadsAllRun) {
    MainQueue queue(std::make_shared<SteadyClock>());
    queue.start();
    std::atomic<int> count{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < 8; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                queue.post([&] { ++count; });
            }
        });
    }
    for (auto& t : posters) {
        t.join();
    }
    // With all posters joined, this empty task is last in line; when it returns, the 8 × 200 =
    // 1600 earlier ones have run.
    queue.sync([] {});
    EXPECT_EQ(count.load(), 1600);
    EXPECT_TRUE(queue.shutdown(1s));
}

// runNow() waits for its task within the bound: on a free kit thread the
// task runs there; behind a task that does not end it is given up and never
// runs, so that the caller may do its work instead.
TEST(MainQueueThreadTest, RunNowRunsOnTheKitThreadOrNeverOnceGivenUp) {
    MainQueue queue(std::make_shared<SteadyClock>());
    queue.start();
    std::thread::id ranOn;
    EXPECT_EQ(queue.runNow([&] { ranOn = std::this_thread::get_id(); }, 10s),
              MainQueue::RunOutcome::ran);
    EXPECT_NE(ranOn, std::this_thread::get_id());

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Occupies the queue's thread until the promise is set, so the next task cannot start within
    // its 20ms.
    queue.post([released] { released.wait(); });
    std::atomic<bool> givenUpRan{false};
    EXPECT_EQ(queue.runNow([&] { givenUpRan = true; }, 20ms), MainQueue::RunOutcome::notStarted);
    release.set_value();
    // Queued behind the abandoned task, so by the time it returns that one would have run if it
    // were going to.
    queue.sync([] {});
    EXPECT_FALSE(givenUpRan.load());
    EXPECT_TRUE(queue.shutdown(1s));

    // Without a kit thread the caller runs the queue: at once, in its own call.
    bool ranInline = false;
    // The queue has been shut down by now, and even a bound of zero suffices because nothing has
    // to be waited for.
    EXPECT_EQ(queue.runNow([&] { ranInline = true; }, 0ms), MainQueue::RunOutcome::ran);
    EXPECT_TRUE(ranInline);
}

}  // namespace
}  // namespace quellarion::platform
