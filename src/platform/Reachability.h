#pragma once

#include <functional>
#include <memory>

namespace quellarion::platform {

class Runtime;

// Network reachability: whether the device has a usable network, and reports
// when that changes. Linux: netlink address and route events. Simulated:
// scripted by the test. Callbacks run on the main queue.
class Reachability {
  public:
    static std::shared_ptr<Reachability> makeDefault(Runtime& rt);
    virtual ~Reachability() = default;
    virtual bool isReachable() const = 0;
    // Starts watching; onReachable/onUnreachable run on the main queue on each
    // change. False when the monitor could not start (nothing is watched then).
    virtual bool start(std::function<void()> onReachable, std::function<void()> onUnreachable) = 0;
    virtual void stop() = 0;
};

}  // namespace quellarion::platform
