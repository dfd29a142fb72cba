#pragma once

#include <functional>
#include <optional>

#include "account/ApiService.h"
#include "foundation/QuellarionResponse.h"
#include "quellarion/Value.h"

namespace quellarion {

namespace detail {

// What the REST client hands a waiting call before the reply is typed: either
// a failure decided already (transport, unreadable reply, refresh failure), or
// the reply's top-level JSON object (none when the JSON was not an object).
struct ApiReply {
    std::optional<NetworkingErrors> failure;
    std::optional<ValueMap> envelope;
};
using ApiReplyHandler = std::function<void(const ApiReply&)>;

}  // namespace detail

// A call that the server refused with HTTP 401, waiting for the token refresh.
struct PendingAPICall {
    ApiService apiCall;
    ValueMap params;  // as the caller gave them
    detail::ApiReplyHandler commandBlock;
};

}  // namespace quellarion
