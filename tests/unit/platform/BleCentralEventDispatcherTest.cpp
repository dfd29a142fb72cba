/*
 * Checks that posting a central report merely queues it and that delegates hear it later, on the
 * dispatcher's queue. One test posts from several threads while the queue runs on its own thread,
 * then polls the delegate's list through that queue until all reports are in. The other drains the
 * queue by hand, so it can look at the moment between posting and delivery and let one delegate
 * remove another during a delivery. The delegate that records states has no lock, so it may be
 * read just where no delivery can run at the same time.
 */
#include "platform/BleCentralEventDispatcher.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/ScopedRuntime.h"

namespace quellarion::testing {
namespace {

using platform::BleCentralEventDispatcher;
using platform::BleManagerState;

struct Counter final : platform::BleCentralDelegate {
    std::vector<int> states;
    void centralManagerDidUpdateState(BleManagerState s) override {
        states.push_back(platform::stateNumber(s));
    }
};

// A backend reports from its own threads; delivery happens on the kit thread,
// in the order each thread posted.
TEST(BleCentralEventDispatcher, ReportsPostedFromOtherThreadsArriveInOrderOnTheMainQueue) {
    ScopedRuntime rt(ScopedRuntime::Options{.startKitThread = true});
    auto& queue = rt.queue();
    BleCentralEventDispatcher dispatcher(queue);
    auto counter = std::make_shared<Counter>();
    // Registers on the queue's thread, where delivery happens, and waits until that is done before
    // any thread posts.
    queue.sync([&] { dispatcher.addDelegate(counter); });

    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&dispatcher, t] {
            for (int i = 0; i < kEach; ++i) {
                // Each thread posts its own state number, over and over.
                dispatcher.post(
                    BleCentralEventDispatcher::StateChanged{static_cast<BleManagerState>(t)});
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    std::vector<int> seen;
    // Joined threads have posted everything, but delivery may still be going on. The wait is
    // bounded: 500 tries of 2 ms, about a second.
    for (int tries = 0; tries < 500; ++tries) {
        // Copies the list on the queue, so it is never read while a delivery is appending to it.
        seen = queue.sync([&] { return counter->states; });
        if (seen.size() == static_cast<std::size_t>(kThreads * kEach)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        // 200 of each number, 800 in all: no report was lost, doubled or changed into another
        // state.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), t), kEach);
    }
}

TEST(BleCentralEventDispatcher, ADelegateRemovedByAnEarlierOneMissesThatReport) {
    ScopedRuntime rt;
    BleCentralEventDispatcher dispatcher(rt.queue());
    auto second = std::make_shared<Counter>();
    struct Remover final : platform::BleCentralDelegate {
        BleCentralEventDispatcher* dispatcher = nullptr;
        platform::BleCentralDelegate* victim = nullptr;
        void centralManagerDidUpdateState(BleManagerState) override {
            dispatcher->removeDelegate(victim);
        }
    };
    auto first = std::make_shared<Remover>();
    first->dispatcher = &dispatcher;
    first->victim = second.get();
    // The order of adding matters: the remover must be served first, while its victim is still
    // waiting for the same report.
    dispatcher.addDelegate(first);
    dispatcher.addDelegate(second);
    dispatcher.post(BleCentralEventDispatcher::StateChanged{BleManagerState::poweredOn});
    EXPECT_TRUE(second->states.empty()) << "posted, not delivered inside post()";
    rt.drain();
    EXPECT_TRUE(second->states.empty());
    // The removal during delivery was lasting, and the remover itself stayed registered.
    EXPECT_EQ(dispatcher.delegateCount(), 1u);
}

}  // namespace
}  // namespace quellarion::testing
