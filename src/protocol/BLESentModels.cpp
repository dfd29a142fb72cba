/*
 * Gets the shared models from whichever runtime is current at the call.
 */
#include "protocol/BLESentModels.h"

#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<BLESentModels> BLESentModels::shared() {
    return platform::Runtime::current().singleton<BLESentModels>();
}

}  // namespace quellarion
