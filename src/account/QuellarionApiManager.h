#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "account/ApiService.h"
#include "account/PendingAPICall.h"
#include "foundation/Analytics.h"
#include "foundation/QuellarionResponse.h"
#include "foundation/StatusCode.h"
#include "quellarion/Value.h"

namespace quellarion {

namespace detail {
// Records the analytics event of a failed server call.
void recordServerError(const ApiService& type, const std::optional<std::string>& error);
// The server statuses that reach the caller with the reply's data.
bool deliversWithObject(const StatusCode& status);
}  // namespace detail

// The one road from the kit to the maker's REST server. Class-level only.
//
// A request goes out form-encoded (POST) or with query items (GET) and its
// completion runs exactly once, on the main queue. A call refused with HTTP 401
// waits for the token refresh and is then sent again with the new token, or
// failed with the refresh failure. One refresh runs at a time: refused calls
// that arrive while it runs wait for it.
//
// Nothing of a request or reply is logged but the HTTP status code.
// Callable from any thread: configure() starts the token refresh on the host's
// thread, replies arrive on the main queue. The client's class-level state (the
// session flag, the renewal on its way, the refused calls) is guarded by its
// own mutex, and no completion runs while it is held.
class QuellarionApiManager {
  public:
    template <class T>
    using Block = std::function<void(QuellarionResponse<T>)>;

    // Sends one request to `type` (url and httpMethod replace the endpoint's
    // own when given). POST values must come percent-encoded already; GET
    // values come plain. Stops the process when the kit is not configured.
    template <class T>
    static void request(std::optional<std::string> url, std::optional<std::string> httpMethod,
                        const ApiService& type, const ValueMap& params, Block<T> block) {
        detail::ApiReplyHandler handler =
            [type, block = std::move(block)](const detail::ApiReply& reply) {
                deliver<T>(type, reply, block);
            };
        send(std::move(url), std::move(httpMethod), type, params, false, std::move(handler));
    }

    // Renews the stored user's token, unless a renewal runs already. Without a
    // stored user it signs out and fails the waiting calls.
    static void refreshTokenIfNeeded();
    // Ends a renewal: replays the waiting calls (newest first) or fails them.
    static void recallPendingAPICallsIfNeeded(bool refreshTokenFailed);

    // didTryRefreshTokenInSession: a renewal or a sign-in was started in this run.
    static bool didTryRefreshToken();
    static void setDidTryRefreshTokenInSession(bool value);
    // Whether a renewal is on its way now.
    static bool isRefreshInFlight();
    static std::size_t pendingAPICallCount();

    // How long a request may wait for its reply: 35 s unless the host's
    // QuellarionSettings::requestTimeout says otherwise (the same setting).
    static std::chrono::milliseconds requestTimeout();
    static void setRequestTimeout(std::chrono::milliseconds timeout);

    // What a waiting call receives when the renewal failed.
    static NetworkingErrors refreshFailure();

    // The text form of a parameter value in a body or a query: the text itself,
    // "true"/"false", decimal digits, or the value's description.
    static std::string parameterText(const Value& value);

  private:
    static void send(std::optional<std::string> url, std::optional<std::string> httpMethod,
                     const ApiService& type, const ValueMap& params, bool isReplay,
                     detail::ApiReplyHandler handler);

    template <class T>
    static void deliver(const ApiService& type, const detail::ApiReply& reply,
                        const Block<T>& block) {
        if (reply.failure) {
            block(QuellarionResponse<T>::fail(*reply.failure));
            return;
        }
        QuellarionServerResponse<T> envelope(reply.envelope);
        const StatusCode status = StatusCode::getStatus(envelope.status.value_or(""));
        if (status.is(StatusCode::Case::Success)) {
            block(QuellarionResponse<T>::success(envelope.data));
            return;
        }
        if (detail::deliversWithObject(status)) {
            block(QuellarionResponse<T>::failWithObject(status, envelope.data));
        } else {
            block(QuellarionResponse<T>::fail(
                NetworkingErrors::statusCodeFromServer(status, envelope.alert.value_or("Error"))));
        }
        detail::recordServerError(type, status.description());
    }
};

}  // namespace quellarion
