#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "platform/Runtime.h"

namespace quellarion::testing {

// Pumps `queue` until done() holds or `bound` of real time has passed (for
// work that waits on real sockets). Returns done().
inline bool pumpUntil(platform::MainQueue& queue, const std::function<bool()>& done,
                      std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        queue.runUntilIdle();
        if (done()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// The same on the main queue of the runtime in force.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) {
    return pumpUntil(platform::Runtime::current().mainQueue(), done, bound);
}

}  // namespace quellarion::testing
