#include "platform/Runtime.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The shutdown phase comes first, on the main queue while every layer still
// works: the owed completions are paid, then the phase hooks run in their
// order, on the kit's thread while shutdown() waits; the shutdown hooks (the
// I/O layers stopping) follow on the caller's thread. Nothing is owed after.
TEST(RuntimeShutdown, ThePhasePaysWhatIsOwedOnTheKitsThreadBeforeTheLayersStop) {
    Runtime::Options o;
    o.mode = Runtime::Mode::Simulated;
    o.clock = std::make_shared<SteadyClock>();
    o.startKitThread = true;
    Runtime rt(o);
    const auto kitThread = rt.mainQueue().sync([] { return std::this_thread::get_id(); });
    std::mutex mutex;
    std::vector<std::string> order;
    std::vector<std::thread::id> threads;
    const auto note = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        order.push_back(what);
        threads.push_back(std::this_thread::get_id());
    };
    using Owed = OwedCompletion<>;
    auto entry =
        std::make_shared<Owed>([&] { note("answered"); }, [&](Owed::Completion&) { note("paid"); });
    ASSERT_TRUE(rt.owedCompletions().keep(entry));
    rt.onShutdown([&] { note("io stops"); });
    rt.onShutdownPhase([&] { note("flush"); });
    rt.onShutdownPhase([&] { note("flush anywhere"); }, Runtime::PhaseThread::anyThread);

    EXPECT_TRUE(rt.shutdown());
    EXPECT_EQ(order, (std::vector<std::string>{"paid", "flush", "flush anywhere", "io stops"}));
    ASSERT_EQ(threads.size(), 4u);
    EXPECT_EQ(threads[0], kitThread);
    EXPECT_EQ(threads[1], kitThread);
    EXPECT_EQ(threads[2], kitThread);
    EXPECT_EQ(threads[3], std::this_thread::get_id());
    EXPECT_FALSE(entry->take());
    EXPECT_FALSE(
        rt.owedCompletions().keep(std::make_shared<Owed>([] {}, [](Owed::Completion&) {})));
}

// Where the host pumps the queue, the phase runs inside shutdown() on the
// calling thread. A shutdown() called from the phase (a completion paid
// there that shuts the kit down again) returns at once and changes nothing.
TEST(RuntimeShutdown, APumpedQueueRunsThePhaseInTheCallAndANestedShutdownWaitsForNothing) {
    Runtime::Options o;
    o.mode = Runtime::Mode::Simulated;
    o.startKitThread = false;
    Runtime rt(o);
    std::vector<std::string> order;
    std::optional<bool> nested;
    rt.onShutdownPhase([&] {
        order.push_back("phase");
        nested = rt.shutdown();
    });
    rt.onShutdown([&] { order.push_back("io stops"); });
    EXPECT_TRUE(rt.shutdown());
    EXPECT_EQ(order, (std::vector<std::string>{"phase", "io stops"}));
    EXPECT_EQ(nested, false);
    EXPECT_TRUE(rt.shutdown()) << "done";
}

// State confined to the main queue asserts where it is touched: on the queue's
// thread (or before anyone runs the queue) it goes on; from any other thread
// the kit stops.
// Layers and singletons whose making looks up many others, first used there:
// the tables grow while one is made, and it must still land where its type is
// looked up (made once, the same object on every lookup).
template <int N>
struct Part {
    static std::shared_ptr<Part> makeDefault(Runtime&) { return std::make_shared<Part>(); }
};
template <int... N>
void useParts(Runtime& rt, std::integer_sequence<int, N...>) {
    (rt.layer<Part<N>>(), ...);
    (rt.singleton<Part<N + 100>>(), ...);
}
struct Whole {
    static inline int made = 0;
    static std::shared_ptr<Whole> makeDefault(Runtime& rt) {
        ++made;
        useParts(rt, std::make_integer_sequence<int, 40>{});
        return std::make_shared<Whole>();
    }
    Whole() = default;
};
struct WholeSingleton {
    static inline int made = 0;
    WholeSingleton() {
        ++made;
        auto& rt = Runtime::current();
        useParts(rt, std::make_integer_sequence<int, 40>{});
        (void)rt.singleton<Part<200>>();
    }
};

TEST(RuntimeLayers, OneMadeWhileOthersAreMadeIsKeptWhereItsTypeIsLookedUp) {
    testing::ScopedRuntime scoped;
    Runtime& rt = scoped.runtime();
    const auto layer = rt.layer<Whole>();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(rt.layer<Whole>(), layer);
    EXPECT_EQ(Whole::made, 1);
    const auto single = rt.singleton<WholeSingleton>();
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(rt.singleton<WholeSingleton>(), single);
    EXPECT_EQ(rt.existingSingleton<WholeSingleton>(), single);
    EXPECT_EQ(WholeSingleton::made, 1);
    // Every type keeps its own entry.
    EXPECT_NE(static_cast<void*>(rt.layer<Part<0>>().get()),
              static_cast<void*>(rt.layer<Part<39>>().get()));
    EXPECT_EQ(rt.existingSingleton<Part<300>>(), nullptr);
}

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
