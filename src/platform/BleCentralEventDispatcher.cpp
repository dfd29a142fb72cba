/*
 * Fans each report of the central role out to the registered delegates on the main queue. post()
 * may be called while delegates come and go: the list is held weakly behind a mutex in a shared
 * block, and deliver() works on a copy of it, calling delegates with the mutex released so that
 * they can add or remove delegates from inside a report.
 */
#include "platform/BleCentralEventDispatcher.h"

#include <algorithm>

#include "platform/MainQueue.h"

namespace quellarion::platform {

BleCentralEventDispatcher::BleCentralEventDispatcher(MainQueue& queue) : m_queue(queue) {}

void BleCentralEventDispatcher::addDelegate(const std::shared_ptr<BleCentralDelegate>& delegate) {
    if (!delegate) {
        return;
    }
    std::lock_guard lock(m_shared->mutex);
    auto& list = m_shared->delegates;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
               list.end());
    for (const auto& w : list) {
        // Registering the same delegate twice keeps one entry, so it hears each report once.
        if (w.lock() == delegate) {
            return;
        }
    }
    list.push_back(delegate);
}

void BleCentralEventDispatcher::removeDelegate(const BleCentralDelegate* delegate) {
    std::lock_guard lock(m_shared->mutex);
    auto& list = m_shared->delegates;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [delegate](const auto& w) {
                                  auto d = w.lock();
                                  // Entries whose delegate has died go along with the one asked
                                  // for.
                                  return !d || d.get() == delegate;
                              }),
               list.end());
}

std::size_t BleCentralEventDispatcher::delegateCount() const {
    std::lock_guard lock(m_shared->mutex);
    // Expired entries can stay in the list until the next add or remove, so its size would count
    // too many.
    return static_cast<std::size_t>(std::count_if(m_shared->delegates.begin(),
                                                  m_shared->delegates.end(),
                                                  [](const auto& w) { return !w.expired(); }));
}

void BleCentralEventDispatcher::post(Event event) {
    // The task holds the block weakly: a report still queued when the block is gone does nothing.
    std::weak_ptr<Shared> weak = m_shared;
    m_queue.post([weak, event = std::move(event)]() {
        if (auto shared = weak.lock()) {
            deliver(*shared, event);
        }
    });
}

void BleCentralEventDispatcher::deliver(Shared& shared, const Event& event) {
    std::vector<std::weak_ptr<BleCentralDelegate>> targets;
    {
        std::lock_guard lock(shared.mutex);
        // A delegate added during this report is not in the copy and first hears the next one.
        targets = shared.delegates;
    }
    for (const auto& weak : targets) {
        // A delegate removed by an earlier delegate of this same report is skipped.
        {
            std::lock_guard lock(shared.mutex);
            // owner_before compares ownership, so two weak references are matched without locking
            // either; neither coming before the other means the same delegate.
            const bool stillThere = std::any_of(
                shared.delegates.begin(), shared.delegates.end(),
                [&weak](const auto& w) { return !w.owner_before(weak) && !weak.owner_before(w); });
            if (!stillThere) {
                continue;
            }
        }
        // The strong reference keeps the delegate alive through its call, even if it drops its
        // last owner meanwhile.
        auto delegate = weak.lock();
        if (!delegate) {
            continue;
        }
        std::visit(
            [&delegate](const auto& e) {
                using E = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<E, StateChanged>) {
                    delegate->centralManagerDidUpdateState(e.state);
                } else if constexpr (std::is_same_v<E, Discovered>) {
                    delegate->centralManagerDidDiscover(e.peripheral, e.advertisement, e.rssi);
                } else if constexpr (std::is_same_v<E, Connected>) {
                    delegate->centralManagerDidConnect(e.peripheral);
                } else if constexpr (std::is_same_v<E, FailedToConnect>) {
                    delegate->centralManagerDidFailToConnect(e.peripheral, e.error);
                } else {
                    delegate->centralManagerDidDisconnect(e.peripheral, e.error);
                }
            },
            event);
    }
}

}  // namespace quellarion::platform
