/*
 * Runs posted tasks and due timers one at a time, on a thread of its own or on the thread that
 * pumps it. post() and postAfter() fill two containers under m_mutex; runUntilIdle() and
 * threadLoop() both draw from them through takeRunnable(). Tasks run with the mutex released, so
 * they may post, schedule or cancel themselves. m_owner holds the queue's own thread, by which
 * calls choose between running inline and waiting. m_cv wakes the runner, and m_doneCv tells
 * shutdown() that the loop has ended.
 */
#include "platform/MainQueue.h"

#include <exception>

namespace quellarion::platform {

MainQueue::MainQueue(std::shared_ptr<Clock> clock) : m_clock(std::move(clock)) {}

// Needed before the members go: destroying a std::thread that is still joinable ends the process.
MainQueue::~MainQueue() {
    shutdown();
}

void MainQueue::post(Task task) {
    {
        std::lock_guard lock(m_mutex);
        m_ready.push_back(std::move(task));
    }
    m_cv.notify_all();
}

MainQueue::TimerId MainQueue::postAfter(Clock::duration delay, Task task) {
    TimerId id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextTimer++;
        // Keyed by the absolute due time. A multimap keeps equal keys in insertion order, so
        // timers due at the same moment run in the order they were scheduled.
        m_timers.emplace(m_clock->now() + delay, Timer{id, std::move(task)});
    }
    m_cv.notify_all();
    return id;
}

void MainQueue::cancel(TimerId id) {
    std::lock_guard lock(m_mutex);
    // The map is ordered by due time, so an id takes a linear search. A timer already taken for
    // running is no longer in it and cannot be cancelled.
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.id == id) {
            m_timers.erase(it);
            return;
        }
    }
}

bool MainQueue::isScheduled(TimerId id) const {
    std::lock_guard lock(m_mutex);
    for (const auto& [due, timer] : m_timers) {
        if (timer.id == id) {
            return true;
        }
    }
    return false;
}

std::optional<Clock::time_point> MainQueue::nextTimerDue() const {
    std::lock_guard lock(m_mutex);
    if (m_timers.empty()) {
        return std::nullopt;
    }
    return m_timers.begin()->first;
}

void MainQueue::setErrorHandler(ErrorHandler handler) {
    std::lock_guard lock(m_mutex);
    m_errorHandler = std::move(handler);
}

// The caller must hold m_mutex. Since ready tasks go first, a due timer waits until m_ready is
// empty.
std::optional<MainQueue::Task> MainQueue::takeRunnable(std::unique_lock<std::mutex>&) {
    if (!m_ready.empty()) {
        Task t = std::move(m_ready.front());
        m_ready.pop_front();
        return t;
    }
    if (!m_timers.empty() && m_timers.begin()->first <= m_clock->now()) {
        // Moved out first, because erasing the entry destroys its task.
        Task t = std::move(m_timers.begin()->second.task);
        m_timers.erase(m_timers.begin());
        return t;
    }
    return std::nullopt;
}

// An exception stops here, so the loop goes on with the next task. The handler is copied under the
// mutex but called without it, so it may use the queue itself.
void MainQueue::runTask(Task& task) {
    try {
        task();
    } catch (const std::exception& e) {
        ErrorHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_errorHandler;
        }
        if (handler) {
            handler(std::string("a callback threw: ") + e.what());
        }
    } catch (...) {
        ErrorHandler handler;
        {
            std::lock_guard lock(m_mutex);
            handler = m_errorHandler;
        }
        if (handler) {
            handler("a callback threw an unknown exception");
        }
    }
}

void MainQueue::claimCurrentThread() {
    std::lock_guard lock(m_mutex);
    if (!m_threaded) {
        m_owner = std::this_thread::get_id();
    }
}

bool MainQueue::isCurrent() const {
    std::lock_guard lock(m_mutex);
    return m_owner == std::this_thread::get_id();
}

bool MainQueue::runsInline() const {
    std::lock_guard lock(m_mutex);
    // A default thread id stands for no owner yet; any thread may then run work inline.
    return m_owner == std::this_thread::get_id() || (!m_threaded && m_owner == std::thread::id());
}

bool MainQueue::isThreaded() const {
    std::lock_guard lock(m_mutex);
    return m_threaded;
}

std::size_t MainQueue::runUntilIdle(std::size_t maxTasks) {
    bool otherThreadRuns = false;
    {
        std::lock_guard lock(m_mutex);
        otherThreadRuns = m_threaded && m_owner != std::this_thread::get_id();
        if (!m_threaded) {
            m_owner = std::this_thread::get_id();  // claimCurrentThread()
        }
    }
    // Tested after the mutex is released, because sync() locks it again. The count is 0 since this
    // thread ran nothing itself.
    if (otherThreadRuns) {
        // The kit's thread runs the queue: wait until it has run what is ready now.
        sync([] {});
        return 0;
    }
    std::size_t count = 0;
    // The limit ends the pumping even when a task keeps posting itself again.
    while (count < maxTasks) {
        std::optional<Task> task;
        {
            std::unique_lock lock(m_mutex);
            task = takeRunnable(lock);
        }
        if (!task) {
            break;
        }
        runTask(*task);
        ++count;
    }
    return count;
}

std::size_t MainQueue::runFor(Clock::duration d) {
    if (isThreaded() && !isCurrent()) {
        // The kit thread does the work meanwhile; a manual clock would not advance during a sleep,
        // so the call returns at once.
        if (!m_clock->isManual()) {
            std::this_thread::sleep_for(d);
        }
        return 0;
    }
    claimCurrentThread();
    const auto deadline = m_clock->now() + d;
    std::size_t count = 0;
    if (m_clock->isManual()) {
        auto* manual = static_cast<ManualClock*>(m_clock.get());
        for (;;) {
            count += runUntilIdle();
            const auto next = nextTimerDue();
            // With the clock at 0, d of 100 ms and timers at 30 and 70, the clock stops at 30, 70
            // and then 100. A timer that the first one schedules for 50 gets its turn in between.
            if (next && *next <= deadline) {
                // A timer may be overdue already; the clock must not be set back to it.
                if (*next > manual->now()) {
                    manual->set(*next);
                }
                continue;
            }
            if (manual->now() < deadline) {
                manual->set(deadline);
            }
            count += runUntilIdle();
            return count;
        }
    }
    for (;;) {
        count += runUntilIdle();
        std::unique_lock lock(m_mutex);
        const auto now = m_clock->now();
        if (now >= deadline) {
            return count;
        }
        auto wakeAt = deadline;
        if (!m_timers.empty() && m_timers.begin()->first < wakeAt) {
            wakeAt = m_timers.begin()->first;
        }
        // A task posted after runUntilIdle() returned has already sent its notification, so
        // waiting without this check could sleep past it.
        if (m_ready.empty()) {
            m_cv.wait_for(lock, wakeAt - now);
        }
    }
}

void MainQueue::start() {
    std::lock_guard lock(m_mutex);
    if (m_threaded) {
        return;
    }
    m_threaded = true;
    m_stopping = false;
    m_threadDone = false;
    // The new thread blocks on m_mutex, held here, until m_owner is set, so its first task already
    // finds itself on the queue's own thread.
    m_thread = std::thread([this] { threadLoop(); });
    m_owner = m_thread.get_id();
}

void MainQueue::threadLoop() {
    for (;;) {
        std::optional<Task> task;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                // Checked before taking work: tasks still queued at shutdown are left unrun.
                if (m_stopping) {
                    m_threadDone = true;
                    m_doneCv.notify_all();
                    return;
                }
                task = takeRunnable(lock);
                if (task) {
                    break;
                }
                if (!m_timers.empty() && !m_clock->isManual()) {
                    // An earlier timer or a new task notifies m_cv, and the next round works out
                    // the wait again.
                    m_cv.wait_until(lock, m_timers.begin()->first);
                } else if (!m_timers.empty()) {
                    // A manual clock does not move by itself: poll it.
                    m_cv.wait_for(lock, std::chrono::milliseconds(1));
                } else {
                    m_cv.wait(lock);
                }
            }
        }
        runTask(*task);
    }
}

MainQueue::RunOutcome MainQueue::runNow(Task task, std::chrono::milliseconds bound) {
    if (!isThreaded() || isCurrent()) {
        claimCurrentThread();
        runTask(task);
        return RunOutcome::ran;
    }
    // Shared by the caller and the posted task, since the task may outlive the caller's wait.
    struct Handoff {
        std::mutex mutex;
        std::condition_variable cv;
        enum class State { waiting, running, done, abandoned } state = State::waiting;
        void set(State s) {
            {
                std::lock_guard lock(mutex);
                state = s;
            }
            cv.notify_all();
        }
    };
    using State = Handoff::State;
    auto handoff = std::make_shared<Handoff>();
    post([this, handoff, task = std::move(task)]() mutable {
        {
            std::lock_guard lock(handoff->mutex);
            // The caller gave up before the task's turn came, so it must not run any more.
            if (handoff->state != State::waiting) {
                return;
            }
            handoff->state = State::running;
        }
        runTask(task);
        // Reached even when the task threw, as runTask() swallows the exception; such a task
        // counts as ran.
        handoff->set(State::done);
    });
    std::unique_lock lock(handoff->mutex);
    if (handoff->cv.wait_for(lock, bound, [&] { return handoff->state == State::done; })) {
        return RunOutcome::ran;
    }
    // Decided under the handoff's mutex, so the task cannot start between this check and the
    // abandoning. With a bound of 50 ms, a task still queued at 50 is abandoned, while one begun
    // at 40 and unfinished gives stillRunning.
    if (handoff->state == State::waiting) {
        handoff->state = State::abandoned;
        return RunOutcome::notStarted;
    }
    return RunOutcome::stillRunning;
}

bool MainQueue::shutdown(std::chrono::milliseconds bound) {
    std::thread thread;
    {
        std::unique_lock lock(m_mutex);
        if (!m_threaded) {
            return true;
        }
        m_stopping = true;
        m_cv.notify_all();
        // A thread cannot join itself, and waiting for m_threadDone here would only run out the
        // bound.
        if (m_thread.get_id() == std::this_thread::get_id()) {
            // Shut down from a task of the queue itself: let the loop end on its own.
            m_thread.detach();
            m_threaded = false;
            m_owner = std::thread::id();
            return true;
        }
        // The wait releases m_mutex, which the loop needs to see m_stopping and report its end.
        const bool done = m_doneCv.wait_for(lock, bound, [this] { return m_threadDone; });
        thread = std::move(m_thread);
        m_threaded = false;
        m_owner = std::thread::id();
        if (!done) {
            thread.detach();
            return false;
        }
    }
    // The loop has already reported its end, so this waits only for the thread to exit.
    thread.join();
    return true;
}

}  // namespace quellarion::platform
