/*
 * Fetches the store as a singleton of the runtime in force, not of the process.
 */
#include "model/link/TempWeeklyModelStore.h"

#include "platform/Runtime.h"

namespace quellarion {

std::shared_ptr<TempWeeklyModelStore> TempWeeklyModelStore::shared() {
    return platform::Runtime::current().singleton<TempWeeklyModelStore>();
}

}  // namespace quellarion
