#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quellarion::platform {

class Runtime;

// The application's lifecycle notices, in place of the phone platform's
// notification centre: the host tells the kit that the application is about
// to come back to the foreground (QuellarionRuntime::applicationWillEnterForeground),
// and every observer hears it on the main queue, never inside the caller's
// stack. An observer stays registered while the token it got lives; a token
// dropped before the notice runs means the notice is not delivered to it.
// Callable from any thread.
class AppLifecycle {
  public:
    using Observer = std::function<void()>;
    // Registration handle: dropping it removes the observer.
    using Token = std::shared_ptr<Observer>;

    static std::shared_ptr<AppLifecycle> makeDefault(Runtime& rt);
    explicit AppLifecycle(Runtime& rt);

    [[nodiscard]] Token addWillEnterForegroundObserver(Observer observer);
    // Posts the notice to every registered observer.
    void willEnterForeground();

  private:
    Runtime& m_runtime;
    std::mutex m_mutex;
    std::vector<std::weak_ptr<Observer>> m_observers;
};

}  // namespace quellarion::platform
