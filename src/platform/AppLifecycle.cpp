/*
 * Keeps observers as weak references and posts one main-queue task for each when the application
 * returns to the foreground; registering also sweeps out expired entries.
 */
#include "platform/AppLifecycle.h"

#include <algorithm>

#include "platform/Runtime.h"

namespace quellarion::platform {

std::shared_ptr<AppLifecycle> AppLifecycle::makeDefault(Runtime& rt) {
    return std::make_shared<AppLifecycle>(rt);
}

AppLifecycle::AppLifecycle(Runtime& rt) : m_runtime(rt) {}

AppLifecycle::Token AppLifecycle::addWillEnterForegroundObserver(Observer observer) {
    auto token = std::make_shared<Observer>(std::move(observer));
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [](const auto& weak) { return weak.expired(); });
    m_observers.push_back(token);
    return token;
}

void AppLifecycle::willEnterForeground() {
    std::vector<std::weak_ptr<Observer>> observers;
    {
        std::lock_guard lock(m_mutex);
        observers = m_observers;
    }
    if (m_runtime.isShutDown()) {
        return;
    }
    for (auto& weak : observers) {
        m_runtime.mainQueue().post([weak] {
            // Locked only when the task runs, so a token dropped after posting still cancels the
            // call, and the observer stays alive during it.
            if (auto observer = weak.lock()) {
                (*observer)();
            }
        });
    }
}

}  // namespace quellarion::platform
