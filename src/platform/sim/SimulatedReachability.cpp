/*
 * One mutex guards the verdict and the callback pair. Holding a pair is what counts as started,
 * and a posted task refers to it only weakly. Posting happens after the lock is released, so a
 * callback may call back into this object.
 */
#include "platform/sim/SimulatedReachability.h"

namespace quellarion::platform {

SimulatedReachability::SimulatedReachability(Poster post) : m_post(std::move(post)) {}

bool SimulatedReachability::isReachable() const {
    std::lock_guard lock(m_mutex);
    return m_reachable;
}

bool SimulatedReachability::isStarted() const {
    std::lock_guard lock(m_mutex);
    return m_callbacks != nullptr;
}

bool SimulatedReachability::start(std::function<void()> onReachable,
                                  std::function<void()> onUnreachable) {
    std::lock_guard lock(m_mutex);
    // The exchange clears the request, so it fails one start; the verdict then stays false until
    // setReachable(true).
    if (m_failStart.exchange(false)) {
        m_callbacks.reset();
        m_reachable = false;
        return false;
    }
    m_callbacks =
        std::make_shared<Callbacks>(Callbacks{std::move(onReachable), std::move(onUnreachable)});
    return true;
}

void SimulatedReachability::stop() {
    std::lock_guard lock(m_mutex);
    m_callbacks.reset();
}

void SimulatedReachability::setReachable(bool reachable) {
    std::weak_ptr<Callbacks> weak;
    {
        std::lock_guard lock(m_mutex);
        if (m_reachable == reachable) {
            return;
        }
        // The verdict changes even while stopped, and a later start() posts nothing for it.
        m_reachable = reachable;
        if (!m_callbacks) {
            return;
        }
        weak = m_callbacks;
    }
    m_post([weak, reachable] {
        // Dropped when stop() or a new start() came in between.
        if (auto c = weak.lock()) {
            const auto& f = reachable ? c->onReachable : c->onUnreachable;
            if (f) {
                f();
            }
        }
    });
}

}  // namespace quellarion::platform
