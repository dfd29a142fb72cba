/*
 * Returns the state object held by the current runtime, after asserting the main queue.
 */
#include "controller/ControllerClassState.h"

#include "platform/Runtime.h"

namespace quellarion {

ControllerClassState& ControllerClassState::current() {
    KIT_ASSERT_ON_MAIN_QUEUE();
    return *platform::Runtime::current().singleton<ControllerClassState>();
}

}  // namespace quellarion
