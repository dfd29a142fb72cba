// Replies of the maker's server to the IoT-token request go through the real
// request path (the envelope, the status mapping, a token refresh with the
// replay) into the credentials record. Any status and body must end in
// exactly one callback, with either a record complete enough for a session or
// a failure, never a crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzHttp.h"
#include "account/LoginManagerInternal.h"
#include "cloud/IotCredentialsRequest.h"
#include "support/ScopedRuntime.h"

using namespace quellarion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::uint8_t status = data[0];
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

    testing::ScopedRuntime rt;
    auto http = testing::configureRestKit(rt);
    QuellarionUser user;
    user.id = "user-1";
    user.email = "ann@example.com";
    user.token = "token";
    user.refreshToken = "refresh";
    detail::LoginManagerInternal::setQuellarionUser(user);

    int callbacks = 0;
    detail::IotCredentialsRequest::getConenctionDataFromServer(
        std::string("MU4242"), [&callbacks](auto record, auto failure) {
            ++callbacks;
            // Exactly one of them, and a record only when a session can use it.
            if (static_cast<bool>(record) == failure.has_value() ||
                (record && !record->sessionCredentials())) {
                __builtin_trap();
            }
        });
    testing::answerRequests(rt, *http, testing::fuzzReply(status, body),
                            testing::fuzzReply(0, body));
    if (callbacks > 1 || (http->pending.empty() && callbacks != 1)) {
        __builtin_trap();
    }
    return 0;
}
