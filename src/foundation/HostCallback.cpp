/*
 * Tells GuardedHost::call() when the current runtime's shutdown ends delegate reports.
 */
#include "foundation/HostCallback.h"

#include "platform/Runtime.h"

namespace quellarion::detail {

bool hostReportsEnded() {
    return platform::Runtime::current().isShutDown();
}

}  // namespace quellarion::detail
