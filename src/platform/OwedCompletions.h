#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace quellarion::platform {

// What the kit owes its host: one entry per host completion that a public
// call took in and that has not run yet. Each runtime has one
// (Runtime::owedCompletions()); its shutdown phase pays every entry still
// owed, once, with the entry's own shut-down payment, and refuses entries
// from then on. Whoever runs an entry's completion first (the call's answer,
// or that payment) is the only one: an answer arriving later finds it spent.
//
// Callable from any thread.
class OwedCompletions {
  public:
    // One owed completion.
    class Entry {
      public:
        virtual ~Entry() = default;
        // Runs the shut-down payment, unless the completion has run already.
        virtual void payAtShutdown() = 0;
        // False once the completion has run (or been paid).
        virtual bool owed() const = 0;
    };

    // Keeps the entry (weakly: an entry that nobody holds any more can never
    // be answered, and is forgotten) until payAll(). False once payAll() has
    // begun: the caller pays the entry itself, at once.
    bool keep(const std::shared_ptr<Entry>& entry);
    // Pays every entry still owed, each once, in the order kept; every later
    // keep() is refused. Two payAll() at once share the entries left.
    void payAll();
    bool closed() const;
    // The entries still owed (for tests).
    std::size_t owedCount() const;

  private:
    mutable std::mutex m_mutex;
    std::vector<std::weak_ptr<Entry>> m_entries;
    std::size_t m_next = 0;  // the first entry payAll() has not taken yet
    std::size_t m_pruneAt = 64;
    bool m_closed = false;
};

// The entry of one completion taking Args: take() hands the completion to
// the one caller that runs it; payAtShutdown() runs `payment` with it instead.
template <class... Args>
class OwedCompletion final : public OwedCompletions::Entry {
  public:
    using Completion = std::function<void(Args...)>;
    // Runs the completion with the shut-down status.
    using Payment = std::function<void(Completion&)>;

    OwedCompletion(Completion completion, Payment payment)
        : m_completion(std::move(completion)), m_payment(std::move(payment)) {}

    // The completion, once: empty when it has run or been paid already.
    Completion take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_completion, nullptr);
    }
    void payAtShutdown() override {
        if (auto completion = take()) {
            m_payment(completion);
        }
    }
    bool owed() const override {
        std::lock_guard lock(m_mutex);
        return static_cast<bool>(m_completion);
    }

  private:
    mutable std::mutex m_mutex;
    Completion m_completion;
    const Payment m_payment;
};

}  // namespace quellarion::platform
