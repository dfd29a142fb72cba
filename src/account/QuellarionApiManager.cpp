/*
 * Sends REST calls, turns raw HTTP results into replies for the waiting handlers, and renews the
 * token when the server answers 401. A call goes through send() to the HTTP client and comes back
 * through complete(), which answers the handler or parks the call for a renewal. startRefresh()
 * sends the renewal as an ordinary request, and its outcomes all lead to
 * recallPendingAPICallsIfNeeded(), which replays or fails the parked calls. The two flags and the
 * parked calls share one mutex, released before a handler runs.
 */
#include "account/QuellarionApiManager.h"

#include <mutex>
#include <vector>

#include "account/LoginManagerInternal.h"
#include "foundation/AppConfiguration.h"
#include "foundation/QueryEncoding.h"
#include "foundation/SDKLogger.h"
#include "foundation/vocabulary/JsonValue.h"
#include "platform/DefaultsStore.h"
#include "platform/Fatal.h"
#include "platform/HttpClient.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// Hosts match this text: the same on every system ("AppDelegate": where configure() runs).
constexpr const char* kNotConfigured =
    "Quellarion SDK is not configure properly please run 'QuellarionApp.configure()' in "
    "AppDelegate";
constexpr const char* kNotJson = "The reply is not valid JSON";
constexpr const char* kTooDeep = "The reply is nested too deeply";

// What one reply of the REST server may cost: the largest it sends (the feature
// tree, a translation table) is far below both, and a reply above either is
// refused before it holds the main queue or the memory.
constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;
// The byte limit alone does not bound the parsed tree: an array such as [0,0,0] spends about two
// bytes per element, so 4 MiB of text could hold some two million values. parseJson() gets this
// second limit for that reason.
constexpr std::size_t kMaxReplyNodes = 200'000;

// The class-level state of the client: the session flag, the renewal on its way
// and the calls refused with HTTP 401. Guarded by its mutex; no completion runs
// while it is held.
struct ApiManagerState {
    std::mutex mutex;
    // While true, an HTTP 200 does not start a renewal. A renewal or an account flow sets it, and
    // refreshFailed() clears it; a 401 asks for a renewal whatever it says.
    bool didTryRefreshTokenInSession = false;
    // True from refreshTokenIfNeeded() until recallPendingAPICallsIfNeeded(). A path through the
    // renewal that skipped the recall would leave it true, and later refused calls would then wait
    // forever.
    bool refreshInFlight = false;
    std::vector<PendingAPICall> pendingAPICalls;
};

ApiManagerState& state() {
    return *platform::Runtime::current().singleton<ApiManagerState>();
}

void postToMain(std::function<void()> task) {
    platform::Runtime::current().mainQueue().post(std::move(task));
}

// The URL with the parameters as query items; absent when one cannot be encoded
// (its key is then in failedKey).
std::optional<std::string> withQuery(const std::string& url, const ValueMap& params,
                                     std::string& failedKey) {
    if (params.empty()) {
        return url;
    }
    std::string out = url;
    // A URL that already has a query is extended: "x?a=1" with b=2 becomes "x?a=1&b=2", while
    // plain "x" becomes "x?b=2".
    out += url.find('?') == std::string::npos ? '?' : '&';
    bool first = true;
    for (const auto& [key, value] : params) {
        auto k = percentEncodeQueryValue(key);
        auto v = percentEncodeQueryValue(QuellarionApiManager::parameterText(value));
        if (!k || !v) {
            failedKey = key;
            return std::nullopt;
        }
        if (!first) {
            out += '&';
        }
        first = false;
        out += *k + "=" + *v;
    }
    return out;
}

// Joins the pairs as they stand, so a=1 and b=2 give "a=1&b=2" once the last "&" is dropped.
// Encoding the values here would encode them twice, turning "%40" into "%2540".
std::string formBody(const ValueMap& params) {
    std::string body;
    for (const auto& [key, value] : params) {
        body += key + "=" + QuellarionApiManager::parameterText(value) + "&";
    }
    if (!body.empty()) {
        body.pop_back();
    }
    return body;
}

// The call is parked before the renewal is asked for, because the end of a renewal takes only the
// calls already in the list. The lock is released first, since refreshTokenIfNeeded() takes the
// same mutex.
void parkAndRefresh(const ApiService& type, const ValueMap& params,
                    detail::ApiReplyHandler handler) {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.pendingAPICalls.push_back(PendingAPICall{type, params, std::move(handler)});
    }
    QuellarionApiManager::refreshTokenIfNeeded();
}

// Decides what becomes of one HTTP result: a 401 is parked or failed, an unusable result or
// unreadable body is reported as a request error, and the rest goes to the handler as JSON. Each
// path either calls the handler or passes it on to the parked list, never both.
void complete(const ApiService& type, const ValueMap& params, bool isReplay,
              const detail::ApiReplyHandler& handler, const platform::HttpResult& result) {
    bool hasUsableStatus = true;
    if (result.httpStatus) {
        const long code = *result.httpStatus;
        KIT_LOG(code);
        // The renewal's own 401 must not be parked, as it would wait for itself. It falls through
        // to the request error below and so reaches refreshFailed(), which keeps the user. A
        // replay refused again fails here instead of going round once more.
        if (code == 401 && type.kind() != ApiService::Case::refreshToken) {
            if (isReplay) {
                handler(detail::ApiReply{QuellarionApiManager::refreshFailure(), std::nullopt});
            } else {
                parkAndRefresh(type, params, handler);
            }
            return;
        }
        if (code == 200) {
            // The first 200 of a session starts a renewal in the background; the reply at hand is
            // still delivered below. The renewal's own 200 does not start another, because the
            // flag was set before it was sent.
            if (!QuellarionApiManager::didTryRefreshToken()) {
                QuellarionApiManager::refreshTokenIfNeeded();
            }
        } else {
            hasUsableStatus = false;
        }
    }
    // With a status other than 200 the body is not read, so a 500 that carries JSON still ends
    // here. A result with data but no status at all goes on to the parser.
    if (!result.data || !hasUsableStatus) {
        detail::recordServerError(type, result.transportError);
        handler(
            detail::ApiReply{NetworkingErrors::requestError(result.transportError), std::nullopt});
        return;
    }
    const char* refusal = nullptr;
    std::optional<Value> parsed;
    // The size is checked before parsing; a body of exactly 4,194,304 bytes still passes.
    if (result.data->size() > kMaxReplyBytes) {
        refusal = platform::HttpResult::kTooLarge;
    } else {
        auto read = parseJson(*result.data, kMaxJsonDepth, kMaxReplyNodes);
        switch (read.refusal) {
            case JsonRefusal::none:
                parsed = std::move(read.value);
                break;
            case JsonRefusal::tooDeep:
                refusal = kTooDeep;
                break;
            case JsonRefusal::tooLarge:
                refusal = platform::HttpResult::kTooLarge;
                break;
            case JsonRefusal::notJson:
                refusal = kNotJson;
                break;
        }
    }
    if (refusal) {
        detail::recordServerError(type, std::string(refusal));
        handler(
            detail::ApiReply{NetworkingErrors::requestError(std::string(refusal)), std::nullopt});
        KIT_LOG("error");
        return;
    }
    std::optional<ValueMap> envelope;
    // Valid JSON that is not an object, such as [1,2], leaves the envelope absent. That is not a
    // failure at this point: deliver() then looks up the status of an empty text.
    if (ValueMap* map = parsed->map()) {
        envelope = std::move(*map);
    }
    handler(detail::ApiReply{std::nullopt, std::move(envelope)});
}

void refreshSucceeded(const std::string& refreshedEmail, const std::optional<ValueMap>& data) {
    std::optional<ValueMap> metaData;
    if (data) {
        metaData = detail::LoginManagerInternal::withoutCredentials(*data);
    }
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::refreshToken(),
                                    AnalyticsEventAction::response, "success", metaData);
    if (data) {
        // A sign-out or another sign-in while the renewal was on its way stands:
        // the renewed record replaces only the user it was asked for.
        auto current = detail::LoginManagerInternal::quellarionUser();
        if (current && current->email == refreshedEmail) {
            detail::LoginManagerInternal::setQuellarionUser(QuellarionUser(data));
            detail::LoginManagerInternal::updateLocalUser();
        } else {
            KIT_LOG("token refresh answered for a user who is no longer signed in");
        }
    }
    // Comes after the renewed user is stored, because the replayed calls build their headers
    // afresh in send(). It also runs when nothing was stored, or the in-flight flag would stay
    // set.
    QuellarionApiManager::recallPendingAPICallsIfNeeded(false);
}

// Reached for the statuses that deliversWithObject() lists: the server has turned the renewal
// down, so the user is signed out. That happens before the waiting calls fail, so their
// completions already find no stored user.
void refreshRefused(const StatusCode& status) {
    ValueMap metaData;
    metaData.set(status.code(), status.description());
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::refreshToken(),
                                    AnalyticsEventAction::response, "fail", metaData);
    detail::LoginManagerInternal::logout();
    QuellarionApiManager::recallPendingAPICallsIfNeeded(true);
}

// Any other failure, such as a lost connection, says nothing final about the user, who stays
// signed in; only the waiting calls fail.
void refreshFailed(const NetworkingErrors& error) {
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::refreshToken(),
                                    AnalyticsEventAction::response, "fail", error.toDict());
    // The next HTTP 200 of any call tries again.
    QuellarionApiManager::setDidTryRefreshTokenInSession(false);
    QuellarionApiManager::recallPendingAPICallsIfNeeded(true);
}

// Runs on the main queue, once per renewal.
void startRefresh() {
    auto user = detail::LoginManagerInternal::quellarionUser();
    if (!user) {
        detail::LoginManagerInternal::logout();
        QuellarionApiManager::recallPendingAPICallsIfNeeded(true);
        return;
    }
    std::string failedKey;
    auto params = detail::LoginManagerInternal::encodeFormValues(
        {{"Email", user->email}, {"refresh_token", user->refreshToken}}, failedKey);
    if (!params) {
        // The stored values cannot travel as a form: the renewal cannot succeed, so
        // the user is kept as is and the waiting calls fail.
        KIT_LOG("token refresh not sent: " + failedKey + " cannot be percent-encoded");
        QuellarionApiManager::recallPendingAPICallsIfNeeded(true);
        return;
    }
    // The user's e-mail is captured now, because the stored user may have changed by the time the
    // reply arrives; refreshSucceeded() compares the two.
    QuellarionApiManager::request<ValueMap>(
        std::nullopt, std::nullopt, ApiService(ApiService::Case::refreshToken), *params,
        [email = user->email](QuellarionResponse<ValueMap> response) {
            if (const auto* ok = response.asSuccess()) {
                refreshSucceeded(email, ok->data);
            } else if (const auto* refused = response.asFailWithObject()) {
                refreshRefused(refused->status);
            } else {
                refreshFailed(response.asFail()->error);
            }
        });
}

}  // namespace

namespace detail {

void recordServerError(const ApiService& type, const std::optional<std::string>& error) {
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::serverError(type.url(), error),
                                    AnalyticsEventAction::response);
}

// The choice also steers the renewal: a status listed here reaches refreshRefused() and signs the
// user out, while an unlisted one reaches refreshFailed() and keeps the user. Adding a case
// therefore changes more than the data a caller receives.
bool deliversWithObject(const StatusCode& status) {
    switch (status.kind()) {
        case StatusCode::Case::ApplicationDoesNotSupportProduct:
        case StatusCode::Case::ApplicationDoesNotSupportBrand:
        case StatusCode::Case::RobotNotAuthorized:
        case StatusCode::Case::MotorUnitNotExistsInDatabase:
        case StatusCode::Case::UserNameOfPasswordAreIncorrect:
        case StatusCode::Case::ForgorPasswordNotSent:
        case StatusCode::Case::RobotNotSupportedByApp:
        case StatusCode::Case::FreeMu:
            return true;
        default:
            return false;
    }
}

}  // namespace detail

std::string QuellarionApiManager::parameterText(const Value& value) {
    if (const std::string* text = value.text()) {
        return *text;
    }
    if (auto b = value.boolValue()) {
        return *b ? "true" : "false";
    }
    if (auto i = value.integerValue()) {
        return std::to_string(*i);
    }
    if (auto u = value.unsignedByteValue()) {
        return std::to_string(static_cast<int>(*u));
    }
    return value.description();
}

void QuellarionApiManager::send(std::optional<std::string> url,
                                std::optional<std::string> httpMethod, const ApiService& type,
                                const ValueMap& params, bool isReplay,
                                detail::ApiReplyHandler handler) {
    if (!app::didConfigureApp()) {
        platform::fatalError(kNotConfigured);
    }
    platform::HttpRequest request;
    request.url = url ? *url : type.url();
    request.method = httpMethod ? *httpMethod : type.defaultMethod();
    if (request.method == "GET") {
        std::string failedKey;
        auto withItems = withQuery(request.url, params, failedKey);
        if (!withItems) {
            // Refused here: a value that cannot be encoded is never sent as something else.
            auto error = NetworkingErrors::requestError("parameter " + failedKey +
                                                        " cannot be percent-encoded");
            // Posted rather than called directly, so the completion runs on the main queue even
            // when the request came from another thread.
            postToMain([handler = std::move(handler), error] {
                handler(detail::ApiReply{error, std::nullopt});
            });
            return;
        }
        request.url = std::move(*withItems);
    }
    for (const auto& [name, value] : type.headers()) {
        request.headers.emplace_back(name, value);
    }
    if (request.method == "POST") {
        request.body = formBody(params);
    }
    request.timeout = requestTimeout();
    auto client = platform::Runtime::current().layer<platform::HttpClient>();
    // The handler keeps its own copies of the endpoint and the parameters, since a 401 needs them
    // to park the call and send it again later.
    client->send(std::move(request), [type, params, isReplay,
                                      handler = std::move(handler)](platform::HttpResult result) {
        complete(type, params, isReplay, handler, result);
    });
}

void QuellarionApiManager::refreshTokenIfNeeded() {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        s.didTryRefreshTokenInSession = true;
        if (s.refreshInFlight) {
            // The renewal on its way serves the calls refused meanwhile: a second
            // one would spend the same single-use refresh token again.
            return;
        }
        s.refreshInFlight = true;
    }
    // Posted because startRefresh() reads the stored user, which is confined to the main queue,
    // while this method may be called from any thread.
    postToMain(startRefresh);
}

void QuellarionApiManager::recallPendingAPICallsIfNeeded(bool refreshTokenFailed) {
    std::vector<PendingAPICall> calls;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // Clearing the flag and taking the list belong under one lock. If the flag were cleared
        // later, a call parked in between would see a renewal in flight, start none and be left in
        // the list.
        s.refreshInFlight = false;
        calls.swap(s.pendingAPICalls);
    }
    if (refreshTokenFailed) {
        const detail::ApiReply failure{refreshFailure(), std::nullopt};
        for (auto& call : calls) {
            call.commandBlock(failure);
        }
        return;
    }
    // Calls parked as A, B, C go out as C, B, A. They are marked as replays, so a second 401 fails
    // them rather than starting another renewal.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        send(std::nullopt, std::nullopt, it->apiCall, it->params, true,
             std::move(it->commandBlock));
    }
}

bool QuellarionApiManager::didTryRefreshToken() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.didTryRefreshTokenInSession;
}

void QuellarionApiManager::setDidTryRefreshTokenInSession(bool value) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.didTryRefreshTokenInSession = value;
}

bool QuellarionApiManager::isRefreshInFlight() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.refreshInFlight;
}

std::size_t QuellarionApiManager::pendingAPICallCount() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.pendingAPICalls.size();
}

std::chrono::milliseconds QuellarionApiManager::requestTimeout() {
    return app::requestTimeout();
}

void QuellarionApiManager::setRequestTimeout(std::chrono::milliseconds timeout) {
    app::setRequestTimeout(timeout);
}

NetworkingErrors QuellarionApiManager::refreshFailure() {
    return NetworkingErrors::statusCodeFromServer(StatusCode::generalError("recover fail"),
                                                  "token expiered");
}

}  // namespace quellarion
