/*
 * Fetches temporary cloud credentials for the signed-in user and one robot, and turns each outcome
 * into either a record or a failure status. The request needs a user, whose email goes into the
 * encrypted serial and whose id goes into the parameters. The reply is then sorted by
 * handleReply(), which passes on a record only when it can supply session credentials.
 */
#include "cloud/IotCredentialsRequest.h"

#include "account/ApiService.h"
#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "cloud/CloudSettings.h"
#include "cloud/SerialEncryption.h"
#include "foundation/QueryEncoding.h"
#include "foundation/StatusCode.h"
#include "platform/Runtime.h"

namespace quellarion::detail {

namespace {

// Compared as text, since status codes are held as strings here.
constexpr const char* kRobotNotRelatedToUser = "-20";

void fail(const IotCredentialsRequest::Callback& callback, AWSConnectionStatusFailureType type) {
    callback(nullptr, AWSConnectionStatus::failure(type));
}

// Shared by both reply forms that carry a server status, so the same code gives the same failure
// type in either.
AWSConnectionStatusFailureType failureFor(const StatusCode& status) {
    return status.code() == kRobotNotRelatedToUser
               ? AWSConnectionStatusFailureType::quellarionAwsTokenError
               : AWSConnectionStatusFailureType::quellarionServerError;
}

}  // namespace

void IotCredentialsRequest::getConenctionDataFromServer(
    const std::optional<std::string>& selectedRobotMU, Callback callback) {
    const auto user = LoginManagerInternal::quellarionUser();
    if (!user) {
        // Reported as its own case: there is nobody to relate the robot to.
        platform::Runtime::current().mainQueue().post([callback = std::move(callback)] {
            fail(callback, AWSConnectionStatusFailureType::noUserModel);
        });
        return;
    }
    // The serial is encrypted with the key text in force now and the user's email, so the result
    // belongs to this user and robot.
    const std::string sernum =
        selectedRobotMU ? serial::sernumText(*selectedRobotMU,
                                             CloudSettings::current().serialKeyText, user->email)
                        : std::string();
    ValueMap params;
    // A user id that cannot be percent-encoded is sent as an empty text; the request still goes
    // out.
    params.set("id", Value(percentEncodeQueryValue(user->id).value_or("")));
    params.set("Sernum", Value(sernum));
    QuellarionApiManager::request<ValueMap>(
        std::nullopt, std::nullopt, ApiService(ApiService::Case::getIotToken), params,
        [callback = std::move(callback)](QuellarionResponse<ValueMap> response) {
            handleReply(response, callback);
        });
}

void IotCredentialsRequest::handleReply(const QuellarionResponse<ValueMap>& response,
                                        const Callback& callback) {
    if (const auto* ok = response.asSuccess()) {
        // A success status alone is not enough: without data there is nothing to build a record
        // from.
        if (!ok->data) {
            fail(callback, AWSConnectionStatusFailureType::quellarionServerError);
            return;
        }
        auto record = std::make_shared<AWSDynamicCredentialsModel>(*ok->data);
        if (!record->sessionCredentials()) {
            // A record without what a session needs could never connect.
            fail(callback, AWSConnectionStatusFailureType::quellarionServerError);
            return;
        }
        callback(std::move(record), std::nullopt);
        return;
    }
    if (const auto* withObject = response.asFailWithObject()) {
        fail(callback, failureFor(withObject->status));
        return;
    }
    // The other two forms are ruled out above, so the response is taken to be a plain failure and
    // asFail() is used without a null check.
    const auto& error = response.asFail()->error.value();
    if (const auto* fromServer = std::get_if<NetworkingErrors::StatusCodeFromServer>(&error)) {
        fail(callback, failureFor(fromServer->status));
        return;
    }
    // Errors that carry no server status, such as a failed transport, end here.
    fail(callback, AWSConnectionStatusFailureType::quellarionServerError);
}

}  // namespace quellarion::detail
