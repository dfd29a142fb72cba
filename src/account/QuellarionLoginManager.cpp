/*
 * Runs the host's account flows and keeps the signed-in user. A public flow wraps the host's
 * completion, and startFlow() moves to the main queue, checks reachability and the values, and
 * sends the request. Sign-in replies meet in parseRegisterUserResponse(), which stores the user,
 * notifies the controller and then answers the host; the password reset and the e-mail check
 * answer without touching the user. The stored user has no lock, so code that reads or changes it
 * must run on the main queue, which the public logout() and isLoggedIn() reach by a synchronous
 * call.
 */
#include "quellarion/QuellarionLoginManager.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <mutex>

#include "account/AccountControllerLink.h"
#include "account/ApiService.h"
#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "foundation/AppConfiguration.h"
#include "foundation/Dictionary.h"
#include "foundation/HostCallback.h"
#include "foundation/HostCompletion.h"
#include "foundation/QueryEncoding.h"
#include "foundation/SDKLogger.h"
#include "foundation/StatusCode.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

using detail::LoginManagerInternal;
using FormValues = std::vector<std::pair<std::string, std::string>>;

// The stored user of the runtime: not loaded yet, none, or one. Confined to
// the main queue: no lock.
struct StoredUserState {
    // Tells "not read yet" from "read, and there is none". Without it, each query while signed out
    // would go back to the persistent store.
    bool loaded = false;
    std::optional<QuellarionUser> user;
};

StoredUserState& storedUser() {
    return *platform::Runtime::current().singleton<StoredUserState>();
}

platform::MainQueue& mainQueue() {
    return platform::Runtime::current().mainQueue();
}

// Host completions run inside the kit's host-callback guard.
template <class F>
void callHostCompletion(F&& f) {
    detail::callHost(std::forward<F>(f), "host completion");
}

StatusDictionary successDictionary() {
    return StatusCode(StatusCode::Case::Success).dictionary();
}

// A failure's dictionary as text to text, or the network error when it is not.
StatusDictionary errorDictionary(const NetworkingErrors& error) {
    StatusDictionary out;
    for (const auto& [key, value] : error.toDict()) {
        // One value that is not text discards the whole dictionary: the host gets either the
        // complete error or the general network error, never a part of it.
        if (!value.text()) {
            return StatusCode::generalError("Network Error").dictionary();
        }
        out[key] = *value.text();
    }
    return out;
}

// Turns a status dictionary into the map type that analytics events take.
ValueMap metaOf(const StatusDictionary& dict) {
    ValueMap out;
    for (const auto& [key, value] : dict) {
        out.set(key, value);
    }
    return out;
}

// No e-mail, password, name or token the server accepts comes near this; a
// longer value is refused here instead of being encoded and sent.
constexpr std::size_t kMaxFormValueBytes = 8 * 1024;

using ResultHandler = std::function<void(QuellarionResponse<ValueMap>)>;
using EarlyAnswer = std::function<void(const StatusDictionary&)>;

// The common start of the server flows, on the main queue: the reachability
// check, the form values, the session flag, the start event and the request.
void startFlow(AnalyticsEventName event, ApiService service, FormValues callerValues,
               FormValues fixedValues, std::string email, EarlyAnswer early,
               ResultHandler onResult) {
    // This early answer runs on the calling thread; the ones below run on the main queue.
    if (app::isShutDown()) {
        // Nothing runs the queue any more: answer now rather than never.
        early(app::shutDownStatus().dictionary());
        return;
    }
    mainQueue().post([event = std::move(event), service, callerValues = std::move(callerValues),
                      fixedValues = std::move(fixedValues), email = std::move(email),
                      early = std::move(early), onResult = std::move(onResult)] {
        // Checked when the task runs, not when the host called. This check and the two after it
        // answer before the session flag and the start event, so a flow refused here changes no
        // state and records no start.
        if (!AccountControllerLink::current()->isReachable()) {
            early(StatusCode(StatusCode::Case::NoInternetConnection).dictionary());
            return;
        }
        for (const auto& [key, value] : callerValues) {
            // Measured on the plain value, before percent-encoding can lengthen it: 8192 bytes
            // pass and 8193 are refused. The message names the key and the limit but not the
            // value, which may be a password.
            if (value.size() > kMaxFormValueBytes) {
                early(StatusCode::invalidArgsForCommand(
                          key + " is longer than " + std::to_string(kMaxFormValueBytes) + " bytes")
                          .dictionary());
                return;
            }
        }
        std::string failedKey;
        auto params = LoginManagerInternal::encodeFormValues(callerValues, failedKey);
        if (!params) {
            // Never sent as anything else: a password that cannot travel stays here.
            early(StatusCode::invalidArgsForCommand(failedKey + " cannot be percent-encoded")
                      .dictionary());
            return;
        }
        // Added without encoding, so fixed values must already be fit for a form body, as "true"
        // and "false" are. A key that also appears among the caller's values would be set a second
        // time here.
        for (const auto& [key, value] : fixedValues) {
            params->set(key, value);
        }
        // Must come before the request: otherwise the HTTP 200 that answers this flow could make
        // the REST client start a token renewal, in the middle of a sign-in for instance. All
        // flows pass here, so the password reset and the e-mail check set the flag as well.
        QuellarionApiManager::setDidTryRefreshTokenInSession(true);
        SDKAnalyticsManager::trackEvent(event, AnalyticsEventAction::invoke, "start",
                                        ValueMap{{"Email", email}});
        QuellarionApiManager::request<ValueMap>(std::nullopt, std::nullopt, service, *params,
                                                onResult);
    });
}

// The host's completion, owed until it runs (paid at shutdown); none when the
// kit has shut down (it heard so at once).
template <class Completion, class PayShutDown>
std::shared_ptr<Completion> keep(Completion completion, PayShutDown payShutDown) {
    // The completion is shared because a flow has two places that may answer, the early refusal
    // and the reply handler, and both must hold the same one. On null the callers just return,
    // since the host has already been answered.
    auto kept = detail::acceptHostCompletion(std::move(completion), std::move(payShutDown));
    return kept ? std::make_shared<Completion>(std::move(*kept)) : nullptr;
}

std::shared_ptr<QuellarionLoginManager::AccountCompletion> keepAccount(
    QuellarionLoginManager::AccountCompletion completion) {
    return keep(std::move(completion),
                [](auto& host, const StatusDictionary& shutDown) { host(shutDown, Value()); });
}

// The common path of the five sign-ins, which differ only in endpoint, event name and form keys.
// An early refusal gives the host the status and an empty value; a server reply goes to
// parseRegisterUserResponse().
void signInFlow(const AnalyticsEventName& event, ApiService::Case service, FormValues values,
                FormValues fixed, const std::string& email,
                QuellarionLoginManager::AccountCompletion completion) {
    auto shared = keepAccount(std::move(completion));
    if (!shared) {
        return;
    }
    startFlow(
        event, ApiService(service), std::move(values), std::move(fixed), email,
        [shared](const StatusDictionary& status) {
            callHostCompletion([&] { (*shared)(status, Value()); });
        },
        [shared, event](QuellarionResponse<ValueMap> response) {
            LoginManagerInternal::parseRegisterUserResponse(response, event, *shared);
        });
}

}  // namespace

// ---------------------------------------------------------------- public flows

void QuellarionLoginManager::registerUser(const std::string& firstName, const std::string& lastName,
                                          const std::string& email, const std::string& password,
                                          bool newsletter, const std::string& language,
                                          AccountCompletion completion) {
    // The keys are the field names sent to the server, and their spelling differs between
    // endpoints: the address is "Email" here, "emailId" for connectWithOrvelan() and "UserEmail"
    // for connectWithApple(). A refused value is reported to the host under that same key.
    signInFlow(AnalyticsEventName::register_(), ApiService::Case::register_,
               {{"Email", email},
                {"FirstName", firstName},
                {"LastName", lastName},
                {"password", password},
                {"Language", language}},
               {{"terms", "true"}, {"Newsletter", newsletter ? "true" : "false"}}, email,
               std::move(completion));
}

void QuellarionLoginManager::connectWithOrvelan(const std::string& email,
                                                const std::string& sessionToken,
                                                const std::string& accessKey,
                                                const std::string& secretKey,
                                                AccountCompletion completion) {
    signInFlow(AnalyticsEventName::connectWithOrvelan(), ApiService::Case::connectWithOrvelan,
               {{"emailId", email},
                {"sessionToken", sessionToken},
                {"accessKey", accessKey},
                {"secretKey", secretKey}},
               {}, email, std::move(completion));
}

void QuellarionLoginManager::login(const std::string& email, const std::string& password,
                                   AccountCompletion completion) {
    signInFlow(AnalyticsEventName::login(), ApiService::Case::login,
               {{"Email", email}, {"password", password}}, {}, email, std::move(completion));
}

void QuellarionLoginManager::connectWithSocial(
    const std::string& email, const std::string& provider, const std::string& firstName,
    const std::string& lastName, const std::string& token, AccountCompletion completion) {
    signInFlow(AnalyticsEventName::connectWithSocial(), ApiService::Case::connectWithSocial,
               {{"Email", email},
                {"Provider", provider},
                {"FirstName", firstName},
                {"LastName", lastName},
                {"Token", token}},
               {}, email, std::move(completion));
}

void QuellarionLoginManager::connectWithApple(const std::string& email, const std::string& userName,
                                              const std::string& firstName,
                                              const std::string& lastName,
                                              const std::string& identityToken,
                                              AccountCompletion completion) {
    signInFlow(AnalyticsEventName::connectWithApple(), ApiService::Case::connectWithApple,
               {{"UserEmail", email},
                {"UserName", userName},
                {"firstName", firstName},
                {"lastName", lastName},
                {"IdentityToken", identityToken}},
               {}, email, std::move(completion));
}

void QuellarionLoginManager::forgotPassword(const std::string& email,
                                            AccountCompletion completion) {
    auto shared = keepAccount(std::move(completion));
    if (!shared) {
        return;
    }
    startFlow(
        AnalyticsEventName::forgotPassword(), ApiService(ApiService::Case::forgotPassword),
        {{"Email", email}}, {}, email,
        [shared](const StatusDictionary& status) {
            callHostCompletion([&] { (*shared)(status, Value()); });
        },
        [shared](QuellarionResponse<ValueMap> response) {
            StatusDictionary status;
            Value data;
            // The reply's data reaches the host only on success, and a success without data gives
            // an empty value. A refusal passes on its status alone, even when the server sent data
            // with it.
            if (const auto* ok = response.asSuccess()) {
                status = successDictionary();
                if (ok->data) {
                    data = Value(*ok->data);
                }
            } else if (const auto* refused = response.asFailWithObject()) {
                status = refused->status.dictionary();
            } else {
                status = errorDictionary(response.asFail()->error);
            }
            callHostCompletion([&] { (*shared)(status, data); });
        });
}

void QuellarionLoginManager::isEmailExists(const std::string& email,
                                           EmailCheckCompletion completion) {
    auto shared = keep(std::move(completion),
                       [](auto& host, const StatusDictionary& shutDown) { host(shutDown); });
    if (!shared) {
        return;
    }
    startFlow(
        AnalyticsEventName::isEmailExists(), ApiService(ApiService::Case::isEmailExists),
        {{"Email", email}}, {}, email,
        [shared](const StatusDictionary& status) {
            callHostCompletion([&] { (*shared)(status); });
        },
        [shared](QuellarionResponse<ValueMap> response) {
            StatusDictionary status;
            if (const auto* ok = response.asSuccess()) {
                // Success here means that the address is free: a reply with isEmailExists true
                // becomes EmailAlreadyExists, and one with false, or without the field, becomes
                // Success.
                status = LoginManagerInternal::parseIsEmailExists(ok->data)
                             ? StatusCode(StatusCode::Case::EmailAlreadyExists).dictionary()
                             : successDictionary();
            } else if (const auto* refused = response.asFailWithObject()) {
                status = refused->status.dictionary();
            } else {
                status = errorDictionary(response.asFail()->error);
            }
            callHostCompletion([&] { (*shared)(status); });
        });
}

bool QuellarionLoginManager::logout() {
    // Waits until the main queue has done the work, so the user is gone when this returns. The
    // result is read back from the stored user: true means no user with a token is left.
    return mainQueue().sync([] {
        LoginManagerInternal::logout();
        auto user = LoginManagerInternal::quellarionUser();
        return !(user && !user->token.empty());
    });
}

bool QuellarionLoginManager::isLoggedIn() {
    // Looks only at the stored record and asks the server nothing, so a token the server would
    // refuse still counts. A user whose token is empty counts as signed out.
    return mainQueue().sync([] {
        auto user = LoginManagerInternal::quellarionUser();
        return user && !user->token.empty();
    });
}

// ---------------------------------------------------------------- internal side

namespace detail {

std::optional<QuellarionUser> LoginManagerInternal::quellarionUser() {
    KIT_ASSERT_ON_MAIN_QUEUE();
    auto& s = storedUser();
    // The flag is set even when the store holds no user, so the store is read once per runtime.
    // Callers get a copy: changing it has no effect until it goes back through
    // setQuellarionUser().
    if (!s.loaded) {
        s.user = unArchiveUser();
        s.loaded = true;
    }
    return s.user;
}

// Changes the user in memory only; updateLocalUser() must follow where the change has to outlast
// the run. Marking the state as loaded matters for an absent user too, or the next query would
// read the store again.
void LoginManagerInternal::setQuellarionUser(std::optional<QuellarionUser> user) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    auto& s = storedUser();
    s.user = std::move(user);
    s.loaded = true;
}

void LoginManagerInternal::updateLocalUser() {
    auto user = quellarionUser();
    if (!user) {
        return;
    }
    // A failed save does not stop the sign-in: the user in memory stays valid and the controller
    // is still told.
    if (!userstore::save(*user)) {
        KIT_LOG("the signed-in user could not be stored; it is kept for this session only");
    }
    AccountControllerLink::current()->notifyUserUpdate();
}

std::optional<QuellarionUser> LoginManagerInternal::unArchiveUser() {
    return userstore::load();
}

// Clears the persisted user, the pending robot change and the user in memory, then resets the
// controller's robot details and connection type. The notification comes last, so whoever reacts
// to it finds the sign-out complete. Calling it with nobody signed in is allowed, and
// startRefresh() does so.
void LoginManagerInternal::logout() {
    userstore::remove();
    userstore::setUpsertPending(false);
    setQuellarionUser(std::nullopt);
    auto link = AccountControllerLink::current();
    link->removeRobotDetails();
    link->setConectivityType(ConectivityType::ble);
    link->notifyUserUpdate();
}

void LoginManagerInternal::parseRegisterUserResponse(
    const QuellarionResponse<ValueMap>& response, const AnalyticsEventName& analyticsName,
    const QuellarionLoginManager::AccountCompletion& completion) {
    // Ends a failed sign-in with one status for both the analytics event and the host. It leaves
    // the stored user alone, so someone signed in before stays signed in.
    auto fail = [&](const StatusDictionary& status) {
        SDKAnalyticsManager::trackEvent(analyticsName, AnalyticsEventAction::response, "fail",
                                        metaOf(status));
        callHostCompletion([&] { completion(status, Value()); });
    };
    if (const auto* ok = response.asSuccess()) {
        if (!ok->data) {
            // A success that names no user signs nobody in: answering with the
            // user stored before would report someone else's account.
            fail(StatusCode::generalError("Sign-in reply carries no user data").dictionary());
            return;
        }
        // The new user has to be in memory before updateLocalUser(), which saves and announces
        // whatever is stored. The pending mark is cleared in between, so it is already gone when
        // the controller is notified.
        setQuellarionUser(QuellarionUser(ok->data));
        // A robot change still owed by the previous user is not theirs to send.
        userstore::setUpsertPending(false);
        updateLocalUser();
        auto user = quellarionUser();
        std::optional<ValueMap> metaData;
        Value hostDict;
        if (user) {
            ValueMap dict = user->toDict();
            // The filtered copy must be made before the dictionary is moved into the host's value.
            // The host receives the full dictionary, credentials included, and analytics only the
            // filtered one.
            metaData = withoutCredentials(dict);
            hostDict = Value(std::move(dict));
        }
        SDKAnalyticsManager::trackEvent(analyticsName, AnalyticsEventAction::response, "success",
                                        metaData);
        callHostCompletion([&] { completion(successDictionary(), hostDict); });
        return;
    }
    if (const auto* refused = response.asFailWithObject()) {
        fail(refused->status.dictionary());
        return;
    }
    // Handled apart from fail() because the two receivers get different forms: analytics takes the
    // error's dictionary as it is, while the host gets the text-only form from errorDictionary().
    const NetworkingErrors& error = response.asFail()->error;
    SDKAnalyticsManager::trackEvent(analyticsName, AnalyticsEventAction::response, "fail",
                                    error.toDict());
    const StatusDictionary status = errorDictionary(error);
    callHostCompletion([&] { completion(status, Value()); });
}

// A missing reply, a missing field and a value that is not a boolean all count as false, which
// isEmailExists() reports to the host as Success.
bool LoginManagerInternal::parseIsEmailExists(const std::optional<ValueMap>& dict) {
    if (!dict) {
        return false;
    }
    const Value* v = dict->find("isEmailExists");
    if (!v) {
        return false;
    }
    return v->boolValue().value_or(false);
}

bool LoginManagerInternal::updateStoredUserWithNewDetails(ConectivityType conectivityType) {
    auto user = quellarionUser();
    if (!user) {
        return false;
    }
    // Works on a copy, which is put back only when something changed. The change stays in memory
    // and the controller is not told; both saving and notifying are left to updateLocalUser().
    const bool changed = user->updateUserWithNewDetails(conectivityType);
    if (changed) {
        setQuellarionUser(std::move(user));
    }
    return changed;
}

// Builds a new map instead of erasing entries, so the caller's dictionary stays whole for the
// host.
ValueMap LoginManagerInternal::withoutCredentials(const ValueMap& dict) {
    ValueMap out;
    for (const auto& [key, value] : dict) {
        if (!isCredentialKey(key)) {
            out.set(key, value);
        }
    }
    return out;
}

std::optional<ValueMap> LoginManagerInternal::encodeFormValues(
    const std::vector<std::pair<std::string, std::string>>& values, std::string& failedKey) {
    ValueMap out;
    for (const auto& [key, value] : values) {
        // Only values are encoded; keys go out as written, so they must be plain form names. The
        // first value that fails ends the loop and the whole map is dropped, so a form is never
        // sent with a field missing. On success failedKey is left untouched.
        auto encoded = percentEncodeQueryValue(value);
        if (!encoded) {
            failedKey = key;
            return std::nullopt;
        }
        out.set(key, *encoded);
    }
    return out;
}

}  // namespace detail

}  // namespace quellarion
