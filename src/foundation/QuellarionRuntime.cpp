/*
 * Thin entry points that let a host drive the current platform runtime; each call looks the
 * runtime up again through Runtime::current().
 */
#include "quellarion/QuellarionRuntime.h"

#include <thread>

#include "platform/AppLifecycle.h"
#include "platform/Runtime.h"

namespace quellarion {

void QuellarionRuntime::pumpFromHost() {
    platform::Runtime::current().mainQueue().shutdown();
}

std::size_t QuellarionRuntime::runUntilIdle() {
    auto& rt = platform::Runtime::current();
    // Once the runtime is shut down its queue is left alone and the caller gets 0.
    if (rt.isShutDown()) {
        return 0;
    }
    return rt.mainQueue().runUntilIdle();
}

std::size_t QuellarionRuntime::runFor(std::chrono::milliseconds duration) {
    auto& rt = platform::Runtime::current();
    if (rt.isShutDown()) {
        // Nothing runs any more; a host's loop still waits as long as it asked.
        if (!rt.clock().isManual()) {
            // A real sleep only when the clock is not manual; under a manual clock the call
            // returns 0 at once.
            std::this_thread::sleep_for(duration);
        }
        return 0;
    }
    return rt.mainQueue().runFor(duration);
}

void QuellarionRuntime::applicationWillEnterForeground() {
    platform::Runtime::current().layer<platform::AppLifecycle>()->willEnterForeground();
}

bool QuellarionRuntime::shutdown(std::chrono::milliseconds bound) {
    return platform::Runtime::current().shutdown(bound);
}

}  // namespace quellarion
