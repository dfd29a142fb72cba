#include "quellarion/QuellarionRuntime.h"

#include "platform/AppLifecycle.h"
#include "platform/Runtime.h"

namespace quellarion {

void QuellarionRuntime::pumpFromHost() {
    platform::Runtime::current().mainQueue().shutdown();
}

std::size_t QuellarionRuntime::runUntilIdle() {
    return platform::Runtime::current().mainQueue().runUntilIdle();
}

std::size_t QuellarionRuntime::runFor(std::chrono::milliseconds duration) {
    return platform::Runtime::current().mainQueue().runFor(duration);
}

void QuellarionRuntime::applicationWillEnterForeground() {
    platform::Runtime::current().layer<platform::AppLifecycle>()->willEnterForeground();
}

bool QuellarionRuntime::shutdown(std::chrono::milliseconds bound) {
    return platform::Runtime::current().shutdown(bound);
}

}  // namespace quellarion
