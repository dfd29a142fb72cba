/*
 * Gives a new runtime its empty link state and fetches the layer held by the runtime in force.
 */
#include "model/link/BLELinkState.h"

#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<BLELinkState> BLELinkState::makeDefault(platform::Runtime&) {
    return std::make_shared<NullBLELinkState>();
}

std::shared_ptr<BLELinkState> BLELinkState::current() {
    return platform::Runtime::current().layer<BLELinkState>();
}

}  // namespace quellarion
