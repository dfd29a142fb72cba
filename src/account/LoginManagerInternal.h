#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "account/QuellarionUser.h"
#include "foundation/Analytics.h"
#include "foundation/QuellarionResponse.h"
#include "model/enums/ConectivityType.h"
#include "quellarion/QuellarionLoginManager.h"

namespace quellarion::detail {

// The kit-internal side of the account manager: the one stored user of the
// runtime (loaded from the persistent store on first use) and the steps that the
// REST client, the controller and the tests reach.
class LoginManagerInternal {
  public:
    // The stored user (loaded on first use). Main queue only: the stored user
    // is confined to it.
    static std::optional<QuellarionUser> quellarionUser();
    static void setQuellarionUser(std::optional<QuellarionUser> user);

    // Persists the stored user and tells the controller; nothing without a user.
    static void updateLocalUser();
    // Reads the persisted user; absent when there is none or it does not decode.
    static std::optional<QuellarionUser> unArchiveUser();
    // Signs out on the calling thread (the main queue).
    static void logout();

    // The result of the five sign-in flows.
    static void parseRegisterUserResponse(
        const QuellarionResponse<ValueMap>& response, const AnalyticsEventName& analyticsName,
        const QuellarionLoginManager::AccountCompletion& completion);
    static bool parseIsEmailExists(const std::optional<ValueMap>& dict);

    // Runs updateUserWithNewDetails on the stored user, keeping the change.
    static bool updateStoredUserWithNewDetails(ConectivityType conectivityType);

    // A dictionary without its credential entries (token, refresh token, access
    // and secret keys, session token, password, mobile token, security stamp),
    // for analytics.
    static ValueMap withoutCredentials(const ValueMap& dict);

    // Percent-encodes each value for a form body; absent when one cannot be
    // encoded, its key then in failedKey.
    static std::optional<ValueMap> encodeFormValues(
        const std::vector<std::pair<std::string, std::string>>& values, std::string& failedKey);
};

}  // namespace quellarion::detail
