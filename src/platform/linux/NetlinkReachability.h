#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/Reachability.h"
#include "platform/linux/NetworkState.h"

namespace quellarion::platform {

// Reachability from the kernel's routing netlink: a watcher thread listens to
// link, address and route events; after each burst it reads the whole state
// again (so a lost event costs nothing) and posts onReachable/onUnreachable to
// the main queue when the verdict changes. Nothing runs after stop().
class NetlinkReachability final : public Reachability {
  public:
    using Poster = std::function<void(std::function<void()>)>;

    explicit NetlinkReachability(Poster post);
    ~NetlinkReachability() override;

    bool isReachable() const override;
    // When the netlink socket cannot be opened, nothing is watched and
    // isReachable() is false from then on.
    bool start(std::function<void()> onReachable, std::function<void()> onUnreachable) override;
    void stop() override;

    // The whole state as the kernel reports it now; absent when it cannot be read.
    static std::optional<NetworkState> readState();

  private:
    struct Callbacks {
        std::function<void()> onReachable;
        std::function<void()> onUnreachable;
    };
    void watch(int eventSocket, int wakeFd);
    void report(bool reachable);

    Poster m_post;
    std::atomic<bool> m_reachable{false};
    std::mutex m_mutex;
    std::shared_ptr<Callbacks> m_callbacks;  // replaced on start/stop: posted work checks it
    std::thread m_thread;
    int m_wakeFd = -1;
};

}  // namespace quellarion::platform
