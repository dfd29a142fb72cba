#include "account/QuellarionApiManager.h"

#include <atomic>

#include "platform/Runtime.h"

namespace quellarion {

namespace {
struct RefreshState {
    std::atomic<bool> tried{false};
};
}  // namespace

void QuellarionApiManager::refreshTokenIfNeeded() {
    platform::Runtime::current().singleton<RefreshState>()->tried = true;
}

bool QuellarionApiManager::didTryRefreshToken() {
    return platform::Runtime::current().singleton<RefreshState>()->tried;
}

}  // namespace quellarion
