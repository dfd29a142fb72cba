/*
 * Picks the network watcher for a runtime, scripted when simulated and netlink otherwise, and
 * gives either one the main queue to post to.
 */
#include "platform/Reachability.h"

#include "platform/Runtime.h"
#include "platform/linux/NetlinkReachability.h"
#include "platform/sim/SimulatedReachability.h"

namespace quellarion::platform {

std::shared_ptr<Reachability> Reachability::makeDefault(Runtime& rt) {
    MainQueue* queue = &rt.mainQueue();
    auto post = [queue](std::function<void()> task) { queue->post(std::move(task)); };
    if (rt.mode() == Runtime::Mode::Simulated) {
        return std::make_shared<SimulatedReachability>(post);
    }
    auto watcher = std::make_shared<NetlinkReachability>(post);
    // Held weakly, so the hook does not keep a watcher alive that its users have dropped.
    std::weak_ptr<NetlinkReachability> weak = watcher;
    rt.onShutdown([weak] {
        if (auto w = weak.lock()) {
            w->stop();
        }
    });
    return watcher;
}

}  // namespace quellarion::platform
