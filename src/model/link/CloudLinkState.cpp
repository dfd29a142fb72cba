#include "model/link/CloudLinkState.h"

#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<CloudLinkState> CloudLinkState::makeDefault(platform::Runtime&) {
    return std::make_shared<NullCloudLinkState>();
}

std::shared_ptr<CloudLinkState> CloudLinkState::current() {
    return platform::Runtime::current().layer<CloudLinkState>();
}

}  // namespace quellarion
