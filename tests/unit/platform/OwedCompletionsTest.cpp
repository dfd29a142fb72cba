#include "platform/OwedCompletions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quellarion::platform {
namespace {

using Entry = OwedCompletion<const std::string&>;

// Each entry runs once: by its answer, or by the payment when none came;
// an entry nobody holds is forgotten, and a closed ledger refuses new ones.
TEST(OwedCompletions, EachEntryRunsOnceByItsAnswerOrByThePayment) {
    OwedCompletions ledger;
    std::vector<std::string> heard;
    const auto make = [&](const std::string& name) {
        return std::make_shared<Entry>(
            [&heard, name](const std::string& how) { heard.push_back(name + ":" + how); },
            [](Entry::Completion& c) { c("shut down"); });
    };
    auto answered = make("answered");
    auto owed = make("owed");
    auto dropped = make("dropped");
    for (const auto& e : {answered, owed, dropped}) {
        ASSERT_TRUE(ledger.keep(e));
    }
    answered->take()("answer");
    EXPECT_FALSE(answered->take());
    dropped.reset();
    EXPECT_EQ(ledger.owedCount(), 1u);

    ledger.payAll();
    EXPECT_EQ(heard, (std::vector<std::string>{"answered:answer", "owed:shut down"}));
    EXPECT_FALSE(owed->take()) << "a late answer finds it spent";
    ledger.payAll();
    EXPECT_EQ(heard.size(), 2u);

    auto late = make("late");
    EXPECT_TRUE(ledger.closed());
    EXPECT_FALSE(ledger.keep(late)) << "the caller pays it itself";
    EXPECT_EQ(heard.size(), 2u);
}

// A long session: answered entries do not pile up in the ledger.
TEST(OwedCompletions, AnsweredEntriesAreForgotten) {
    OwedCompletions ledger;
    auto kept = std::make_shared<Entry>([](const std::string&) {}, [](Entry::Completion&) {});
    ASSERT_TRUE(ledger.keep(kept));
    for (int i = 0; i < 10000; ++i) {
        auto e = std::make_shared<Entry>([](const std::string&) {}, [](Entry::Completion&) {});
        ASSERT_TRUE(ledger.keep(e));
        if (i % 2 == 0) {
            e->take()("answer");  // the other half is dropped unanswered
        }
    }
    EXPECT_EQ(ledger.owedCount(), 1u);
}

// Calls answered on other threads while the ledger pays: every entry runs
// exactly once, whichever side comes first.
TEST(OwedCompletions, AnswersRacingThePaymentRunEachEntryOnce) {
    OwedCompletions ledger;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::atomic<int>> runs(kThreads * kEach);
    std::vector<std::shared_ptr<Entry>> entries;
    for (int i = 0; i < kThreads * kEach; ++i) {
        entries.push_back(std::make_shared<Entry>(
            [&runs, i](const std::string&) { ++runs[static_cast<std::size_t>(i)]; },
            [](Entry::Completion& c) { c("shut down"); }));
    }
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            for (int k = 0; k < kEach; ++k) {
                auto& e = entries[static_cast<std::size_t>(t * kEach + k)];
                if (!ledger.keep(e)) {
                    e->payAtShutdown();
                } else if (k % 3 != 0) {
                    if (auto c = e->take()) {
                        c("answer");
                    }
                }
            }
        });
    }
    ledger.payAll();
    for (auto& c : callers) {
        c.join();
    }
    // Each ran once: answered by its caller, paid by payAll(), or paid by its
    // caller when the ledger had closed.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].load(), 1) << i;
    }
}

// A payment that does not end (a host completion that blocks) leaves the
// rest to a second payAll(), the caller of a shutdown that stopped waiting.
TEST(OwedCompletions, ASecondPaymentTakesWhatABlockedOneHasNotReached) {
    OwedCompletions ledger;
    std::promise<void> blockedStarted;
    std::promise<void> restPaid;
    std::shared_future<void> rest = restPaid.get_future().share();
    std::thread::id restPaidOn;
    auto blocked = std::make_shared<Entry>([](const std::string&) {},
                                           [&blockedStarted, rest](Entry::Completion&) {
                                               blockedStarted.set_value();
                                               rest.wait();
                                           });
    auto after = std::make_shared<Entry>(
        [&](const std::string&) {
            restPaidOn = std::this_thread::get_id();
            restPaid.set_value();
        },
        [](Entry::Completion& c) { c("shut down"); });
    ASSERT_TRUE(ledger.keep(blocked));
    ASSERT_TRUE(ledger.keep(after));
    std::thread kit([&] { ledger.payAll(); });
    blockedStarted.get_future().wait();
    ledger.payAll();
    kit.join();
    EXPECT_EQ(restPaidOn, std::this_thread::get_id());
    EXPECT_EQ(ledger.owedCount(), 0u);
}

}  // namespace
}  // namespace quellarion::platform
