#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/Reachability.h"

namespace quellarion::platform {

// Reachability scripted by a test: setReachable() changes the verdict and,
// while started, posts the matching callback to the main queue (never inside
// the caller's stack). Reachable at first.
class SimulatedReachability final : public Reachability {
  public:
    using Poster = std::function<void(std::function<void()>)>;

    explicit SimulatedReachability(Poster post);

    bool isReachable() const override;
    bool start(std::function<void()> onReachable, std::function<void()> onUnreachable) override;
    void stop() override;

    // A change posts one callback; setting the verdict in force posts none.
    void setReachable(bool reachable);
    // Makes the next start() fail: nothing is watched, isReachable() is false.
    void failNextStart() { m_failStart = true; }
    bool isStarted() const;

  private:
    struct Callbacks {
        std::function<void()> onReachable;
        std::function<void()> onUnreachable;
    };
    Poster m_post;
    mutable std::mutex m_mutex;
    bool m_reachable = true;
    std::atomic<bool> m_failStart{false};
    std::shared_ptr<Callbacks> m_callbacks;
};

}  // namespace quellarion::platform
