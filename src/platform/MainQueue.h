#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/Clock.h"

namespace quellarion::platform {

// The one serial executor on which all kit state lives. It runs on a kit-owned
// thread (start()) or is pumped by the host from its own loop (runUntilIdle(),
// runFor()). Timers are scheduled on the injected clock.
class MainQueue {
  public:
    using Task = std::function<void()>;
    using TimerId = std::uint64_t;
    using ErrorHandler = std::function<void(const std::string&)>;

    explicit MainQueue(std::shared_ptr<Clock> clock);
    ~MainQueue();
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Safe from any thread. The task never runs inside the caller's stack.
    void post(Task task);
    // Runs task once `delay` has passed on the clock. Returns an id for cancel().
    TimerId postAfter(Clock::duration delay, Task task);
    // Cancels a timer that has not run yet; cancelling an unknown id does nothing.
    void cancel(TimerId id);
    bool isScheduled(TimerId id) const;
    // When the earliest timer falls due; none while no timer is scheduled.
    std::optional<Clock::time_point> nextTimerDue() const;

    // Starts the kit-owned thread. Does nothing when it runs already.
    void start();
    // Stops the kit-owned thread, waiting at most `bound` for the running task.
    // Returns false when the thread did not stop in time (it is then detached).
    bool shutdown(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
    bool isThreaded() const;

    // How runNow() went.
    enum class RunOutcome : std::uint8_t {
        ran,           // the task ran to its end
        notStarted,    // the queue did not come free within the bound: it never runs
        stillRunning,  // it started but had not ended at the bound
    };
    // Runs task on the queue and waits for it, at most `bound`: inline where no
    // kit thread runs the queue (the calling thread then runs it, as
    // runUntilIdle() would) or when called from the kit thread itself, else
    // posted behind what is queued already.
    RunOutcome runNow(Task task, std::chrono::milliseconds bound);

    // Pumping from the host's (or the test's) thread: runs every task that is
    // ready and every timer that is due, until none is left. Returns the count.
    std::size_t runUntilIdle(std::size_t maxTasks = 1000000);
    // Runs the queue for `d` of clock time. A manual clock is moved forward from
    // timer to timer; a real clock is waited on.
    std::size_t runFor(Clock::duration d);

    // True on the thread that runs (or last pumped) the queue.
    bool isCurrent() const;
    // True where work of the queue may run inline: on the queue's own thread,
    // or on any thread while no thread runs or has pumped the queue yet.
    bool runsHere() const { return runsInline(); }

    // Runs f on the main queue and returns its result: inline when called on the
    // queue's own thread (or when nobody runs the queue yet), otherwise posted
    // while the caller waits.
    template <class F>
    auto sync(F&& f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (runsInline()) {
            return f();
        }
        auto promise = std::make_shared<std::promise<R>>();
        auto future = promise->get_future();
        post([promise, fn = std::forward<F>(f)]() mutable {
            if constexpr (std::is_void_v<R>) {
                fn();
                promise->set_value();
            } else {
                promise->set_value(fn());
            }
        });
        return future.get();
    }

    // Called with a description when a task throws; the task is then dropped.
    void setErrorHandler(ErrorHandler handler);

    Clock& clock() const { return *m_clock; }

  private:
    struct Timer {
        TimerId id;
        Task task;
    };
    bool runsInline() const;
    // Takes the next runnable task (ready task first, then the earliest due timer).
    std::optional<Task> takeRunnable(std::unique_lock<std::mutex>& lock);
    void runTask(Task& task);
    void threadLoop();
    void claimCurrentThread();

    std::shared_ptr<Clock> m_clock;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Task> m_ready;
    std::multimap<Clock::time_point, Timer> m_timers;
    TimerId m_nextTimer = 1;
    std::thread m_thread;
    std::thread::id m_owner;
    bool m_threaded = false;
    bool m_stopping = false;
    bool m_threadDone = false;
    std::condition_variable m_doneCv;
    ErrorHandler m_errorHandler;
};

}  // namespace quellarion::platform
