/*
 * Runs a task on a MainQueue once or repeatedly, through a handle that owns the state of its
 * current schedule. The queued callback holds that state weakly, so dropping it silences a
 * callback still waiting. A queue must be bound before anything is scheduled, and each new
 * schedule cancels the previous one.
 */
#include "platform/Timer.h"

#include <utility>

namespace quellarion::platform {

struct Timer::State {
    Task task;
    Clock::duration interval{};
    bool repeating = false;
    MainQueue::TimerId id = 0;
    bool pending = false;
};

Timer::Timer(Timer&& other) noexcept : m_queue(other.m_queue), m_state(std::move(other.m_state)) {}

Timer& Timer::operator=(Timer&& other) noexcept {
    if (this != &other) {
        // Cancelled before m_queue changes, because the timer id belongs to the old queue.
        cancel();
        m_queue = other.m_queue;
        m_state = std::move(other.m_state);
    }
    return *this;
}

void Timer::bind(MainQueue& queue) {
    cancel();
    m_queue = &queue;
}

void Timer::scheduleOnce(Clock::duration delay, Task task) {
    cancel();
    m_state = std::make_shared<State>();
    m_state->task = std::move(task);
    arm(delay);
}

void Timer::scheduleRepeating(Clock::duration interval, Task task) {
    cancel();
    m_state = std::make_shared<State>();
    m_state->task = std::move(task);
    m_state->interval = interval;
    m_state->repeating = true;
    arm(interval);
}

void Timer::arm(Clock::duration delay) {
    // Without a queue nothing is posted and isSet() stays false.
    if (m_queue == nullptr) {
        return;
    }
    m_state->pending = true;
    schedule(*m_queue, m_state, delay);
}

void Timer::schedule(MainQueue& queue, const std::shared_ptr<State>& state, Clock::duration delay) {
    std::weak_ptr<State> weak = state;
    MainQueue* q = &queue;
    // Each re-arm stores its new id, so cancel() reaches the latest callback.
    state->id = queue.postAfter(delay, [weak, q]() {
        auto s = weak.lock();
        if (!s || !s->pending) {
            return;
        }
        if (s->repeating) {
            // Re-armed before the task runs, so that the task may cancel it.
            schedule(*q, s, s->interval);
        } else {
            // Cleared before the task runs, so isSet() is already false inside a one-shot task.
            s->pending = false;
        }
        auto task = s->task;  // the task may destroy or reset the handle
        task();
    });
}

void Timer::cancel() {
    if (m_state) {
        m_state->pending = false;
        if (m_queue != nullptr) {
            m_queue->cancel(m_state->id);
        }
        m_state.reset();
    }
}

bool Timer::isSet() const {
    return m_state && m_state->pending;
}

}  // namespace quellarion::platform
