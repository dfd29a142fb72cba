/*
 * Looks both layers up in the current runtime at each call and keeps neither, so the answer
 * follows whichever runtime and layers are in force at that moment.
 */
#include "account/AccountControllerLink.h"

#include "platform/Reachability.h"
#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<AccountControllerLink> AccountControllerLink::makeDefault(platform::Runtime&) {
    return std::make_shared<AccountControllerLink>();
}

std::shared_ptr<AccountControllerLink> AccountControllerLink::current() {
    return platform::Runtime::current().layer<AccountControllerLink>();
}

bool AccountControllerLink::isReachable() {
    return platform::Runtime::current().layer<platform::Reachability>()->isReachable();
}

}  // namespace quellarion
