// Replies of the REST server go through the real request path: the envelope,
// the status mapping, the sign-in record and the token refresh with the replay
// of the refused call. Any status and body must end in exactly one completion,
// never a crash, and cost no more than the reply's bounds allow.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FuzzHttp.h"
#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "quellarion/QuellarionLoginManager.h"
#include "support/ScopedRuntime.h"

using namespace quellarion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::uint8_t scenario = data[0];
    const std::uint8_t status = data[1];
    const std::string body(reinterpret_cast<const char*>(data) + 2, size - 2);

    testing::ScopedRuntime rt;
    auto http = testing::configureRestKit(rt);

    int completions = 0;
    auto count = [&completions](auto&&...) { ++completions; };
    switch (scenario % 5) {
        case 0:
            QuellarionApiManager::request<ValueMap>(std::nullopt, std::nullopt,
                                                    ApiService(ApiService::Case::login), {}, count);
            break;
        case 1:
            QuellarionLoginManager::login("ann@example.com", "pw", count);
            break;
        case 2: {
            // A signed-in user whose call is refused (401) renews the token with
            // the reply and replays the call.
            QuellarionUser user;
            user.email = "ann@example.com";
            user.token = "token";
            user.refreshToken = "refresh";
            detail::LoginManagerInternal::setQuellarionUser(user);
            QuellarionApiManager::request<ValueMap>(std::nullopt, std::nullopt,
                                                    ApiService(ApiService::Case::robotDetailsBySN),
                                                    {{"SERNUM", "A"}}, count);
            break;
        }
        case 3:
            QuellarionLoginManager::isEmailExists("ann@example.com", count);
            break;
        default:
            QuellarionApiManager::request<ValueMap>(
                std::nullopt, std::nullopt,
                ApiService(static_cast<ApiService::Case>((scenario / 5) % 16)), {}, count);
            break;
    }
    // The first answer carries the chosen status; later ones (the renewal,
    // the replay) succeed with the same body.
    testing::answerRequests(rt, *http, testing::fuzzReply(status, body),
                            testing::fuzzReply(0, body));
    if (completions > 1 || (http->pending.empty() && completions != 1)) {
        __builtin_trap();
    }
    return 0;
}
