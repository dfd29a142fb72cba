#pragma once

#include <memory>

#include "platform/Clock.h"
#include "platform/MainQueue.h"

namespace quellarion::platform {

// A timer on the main queue, owned by a RAII handle: it runs its task on the
// queue once the delay has passed on the queue's clock (a one-shot timer) or
// every `interval` (a repeating one) until it is cancelled, replaced or the
// handle is destroyed. A task never runs after cancel() or destruction returned
// on the main queue; handles are used on the main queue only.
class Timer {
  public:
    using Task = MainQueue::Task;

    Timer() = default;
    explicit Timer(MainQueue& queue) : m_queue(&queue) {}
    ~Timer() { cancel(); }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(Timer&& other) noexcept;
    Timer& operator=(Timer&& other) noexcept;

    // Binds the handle to a queue (a default-constructed handle has none).
    void bind(MainQueue& queue);

    // Schedules task once after `delay`, cancelling whatever this handle had set.
    void scheduleOnce(Clock::duration delay, Task task);
    // Schedules task every `interval`, the first run one interval from now.
    void scheduleRepeating(Clock::duration interval, Task task);
    // Cancels the pending run; does nothing when none is set.
    void cancel();
    // True while a run is pending (a one-shot timer that fired is no longer set).
    bool isSet() const;

  private:
    struct State;
    void arm(Clock::duration delay);
    static void schedule(MainQueue& queue, const std::shared_ptr<State>& state,
                         Clock::duration delay);

    MainQueue* m_queue = nullptr;
    std::shared_ptr<State> m_state;
};

// Posts task to the queue; it runs only if `owner` is still alive then, with
// the owner locked for the duration of the call.
template <class T, class F>
void postWeak(MainQueue& queue, const std::shared_ptr<T>& owner, F&& task) {
    queue.post([weak = std::weak_ptr<T>(owner), fn = std::forward<F>(task)]() mutable {
        if (auto self = weak.lock()) {
            fn(*self);
        }
    });
}

}  // namespace quellarion::platform
