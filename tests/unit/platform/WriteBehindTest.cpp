/*
 * Checks that many changes are gathered into few writes, that failed writes are repeated, and that
 * stopping loses nothing. A counting write function stands in for real output and compares the
 * changes made with those written. These tests use real threads and real time, so they wait for a
 * condition with a generous limit instead of expecting exact moments.
 */
#include "platform/WriteBehind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quellarion::platform {
namespace {

using namespace std::chrono_literals;

// Longer than any test here takes, so writes come from flush(), stop() or destruction and not from
// the interval.
constexpr auto kNever = std::chrono::hours(1);

// Waits (bounded) until done() holds.
template <class Done>
bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// What the writes saw: how many changes each one carried.
struct Changes {
    // Atomic because the write may run on another thread than the changes and the checks.
    std::atomic<int> changed{0};
    std::atomic<int> written{0};
    std::atomic<int> writes{0};
    std::atomic<int> failuresLeft{0};
    std::atomic<bool> overlapping{false};
    std::atomic<int> inside{0};

    WriteBehind::Write write() {
        return [this] {
            // A previous value other than zero means that another write is still inside. The short
            // sleep below widens the window in which an overlap would show.
            if (inside.fetch_add(1) != 0) {
                overlapping = true;
            }
            std::this_thread::sleep_for(100us);
            // The first test keeps the counter from falling below zero. Starting at 2, two writes
            // fail and the third succeeds.
            const bool fail = failuresLeft.load() > 0 && failuresLeft.fetch_sub(1) > 0;
            if (!fail) {
                // Stores the running total, not a difference, so one write accounts for all
                // changes made before it.
                written = changed.load();
                ++writes;
            }
            inside.fetch_sub(1);
            // True reports a failure and asks for another try.
            return fail;
        };
    }
    void change(WriteBehind& w) {
        // Counted before markDue(), which after stop() writes within this very call and must
        // already see the change.
        ++changed;
        w.markDue();
    }
};

TEST(WriteBehindTest, ChangesWaitForOneWriteThatCarriesThemAll) {
    Changes c;
    WriteBehind w(kNever, c.write());
    for (int i = 0; i < 100; ++i) {
        c.change(w);
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(c.writes, 0) << "nothing is written inside the changes' calls";
    w.flush();
    EXPECT_EQ(c.writes, 1);
    EXPECT_EQ(c.written, 100);

    // By itself, one interval after a change.
    Changes soon;
    WriteBehind s(10ms, soon.write());
    soon.change(s);
    soon.change(s);
    ASSERT_TRUE(eventually([&] { return soon.written == 2; }));
    soon.change(s);
    ASSERT_TRUE(eventually([&] { return soon.written == 3; }));
}

TEST(WriteBehindTest, StopWritesWhatWaitsAndLaterChangesAreWrittenAtOnce) {
    Changes c;
    {
        WriteBehind w(kNever, c.write());
        c.change(w);
        c.change(w);
        w.stop();
        EXPECT_EQ(c.written, 2);
        EXPECT_EQ(c.writes, 1);
        c.change(w);
        EXPECT_EQ(c.written, 3) << "after stop(), in the caller's call";
        w.stop();  // again: nothing more
        EXPECT_EQ(c.writes, 2);
    }
    // Destruction stops it the same way.
    Changes d;
    {
        WriteBehind w(kNever, d.write());
        d.change(w);
    }
    EXPECT_EQ(d.written, 1);
}

TEST(WriteBehindTest, AFailedWriteIsTriedAgain) {
    Changes c;
    c.failuresLeft = 2;
    WriteBehind w(5ms, c.write());
    c.change(w);
    ASSERT_TRUE(eventually([&] { return c.written == 1; }));
    EXPECT_EQ(c.failuresLeft, 0);
}

TEST(WriteBehindTest, WritesNeverOverlapWhateverThreadAsks) {
    Changes c;
    WriteBehind w(1ms, c.write());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                c.change(w);
                // Thread t flushes at i = t, t + 50, t + 100 and t + 150, so flushes from four
                // threads mix with the interval's own writes.
                if (i % 50 == t) {
                    w.flush();
                }
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    w.stop();
    EXPECT_FALSE(c.overlapping);
    // Four threads make 200 changes each; stop() has written whatever was still waiting.
    EXPECT_EQ(c.written, 800);
}

}  // namespace
}  // namespace quellarion::platform
