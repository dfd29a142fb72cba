/*
 * Runs the cloud connection to one robot on top of the session object awsServiceManager, and tells
 * the delegate and the caller how it went. An attempt starts in startConnectionProcess(), its
 * status changes come back through statusHandler(), and finishAttempt() delivers the single
 * outcome. Connection errors are not final at once: two timers give the client time to recover
 * before verdict() decides. A running attempt number separates current status reports from those
 * of replaced or stopped attempts.
 */
#include "cloud/QuellarionAWSManager.h"

#include <type_traits>

#include "account/AccountControllerLink.h"
#include "account/LoginManagerInternal.h"
#include "cloud/AwsServiceManager.h"
#include "cloud/CloudSettings.h"
#include "foundation/StatusCode.h"
#include "model/holders/BLEScannedRobotModel.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/link/CloudLinkState.h"
#include "platform/Runtime.h"
#include "protocol/session/QuellarionDataProtocol.h"

namespace quellarion {

namespace {

using ClientStatus = platform::MqttClient::Status;
using F = AWSConnectionStatusFailureType;

// The status dictionaries of the connect completion, built once.
const StatusDictionary& successStatus() {
    static const StatusDictionary d = StatusCode(StatusCode::Case::Success).dictionary();
    return d;
}
const StatusDictionary& serverError() {
    static const StatusDictionary d =
        StatusCode::failToConnectToRobot("server is not responding").dictionary();
    return d;
}
const StatusDictionary& notLoggedIn() {
    static const StatusDictionary d =
        StatusCode(StatusCode::Case::userNotLoggedInToQuellarionCloud).dictionary();
    return d;
}
const StatusDictionary& noAnswer() {
    static const StatusDictionary d =
        StatusCode(StatusCode::Case::serverNotResponding).dictionary();
    return d;
}
const StatusDictionary& notRelated() {
    static const StatusDictionary d =
        StatusCode::failToConnectToRobot("Robot not related to user").dictionary();
    return d;
}
const StatusDictionary& tokenRefused() {
    // Keyed by the server's own status code, so that a caller can find "-20" beside the general
    // connection failure it is merged with.
    static const StatusDictionary d = {{"-20", "StatusCode: -20 - Robot not related to user"}};
    return d;
}
const StatusDictionary& noUserModel() {
    static const StatusDictionary d =
        StatusCode::failToConnectToRobot("no user model").dictionary();
    return d;
}
const StatusDictionary& connectionError() {
    static const StatusDictionary d =
        StatusCode::failToConnectToRobot("connection error").dictionary();
    return d;
}
const StatusDictionary& unknownError() {
    static const StatusDictionary d =
        StatusCode::failToConnectToRobot("Unknown error").dictionary();
    return d;
}

// Takes the first dictionary by value, so the shared static dictionaries are never altered by a
// merge.
StatusDictionary merged(StatusDictionary a, const StatusDictionary& b) {
    merge(a, b);
    return a;
}

}  // namespace

// The blocks are handed on to the session and kept with the held commands as they are.
static_assert(
    std::is_same_v<QuellarionAWSManager::DisconnectBlock, AwsServiceManager::DisconnectBlock>);
static_assert(
    std::is_same_v<QuellarionAWSManager::CommandStatus, PendingAppCommands::CommandBlock>);

// The delegate is set here and not in the constructor, because no shared pointer to the manager
// exists until make_shared has returned.
std::shared_ptr<QuellarionAWSManager> QuellarionAWSManager::makeDefault(platform::Runtime& rt) {
    auto manager = std::make_shared<QuellarionAWSManager>(ConstructionKey{}, rt);
    manager->awsServiceManager->responseDelegate = manager;
    return manager;
}

std::shared_ptr<QuellarionAWSManager> QuellarionAWSManager::shared() {
    return platform::Runtime::current().layer<QuellarionAWSManager>();
}

// The session and the four timers are all built on the main queue of the given runtime, so timer
// callbacks and public calls touch the same state without a lock.
QuellarionAWSManager::QuellarionAWSManager(ConstructionKey, platform::Runtime& rt)
    : awsServiceManager(AwsServiceManager::create(rt.mainQueue())),
      m_queue(rt.mainQueue()),
      m_connectingCheck(m_queue),
      m_connectionErrorTimer(m_queue),
      m_shadowTimer(m_queue),
      m_pendingExpiry(m_queue) {}

// ---------------------------------------------------------------- connection

void QuellarionAWSManager::startConnectionProcess(const std::optional<std::string>& robotId,
                                                  ConnectionCompletion completion) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    // A newer attempt replaces one still waiting for its outcome.
    finishAttempt(false, unknownError(), nullptr);
    // Captured by the callback below. With attempt 4 replaced by attempt 5, a late status for 4 no
    // longer matches and is dropped in statusHandler().
    const std::uint64_t attempt = ++m_attempt;
    m_completion = std::move(completion);
    // Each attempt gets its own grace period and verdict.
    m_connectingCheck.cancel();
    m_connectionErrorTimer.cancel();

    // Compared before the new robot is stored below; after the assignment the two would be equal
    // and commands held for the former robot would be kept.
    if (awsServiceManager->selectedRobotMU != robotId) {
        // Held commands belong to the robot they were meant for.
        awsServiceManager->failPendingCommands();
    }
    // Kept in both objects: this copy builds the shadow topic in initAwsClient(), the session's
    // copy is the one compared at the next start.
    m_selectedRobotMU = robotId;
    awsServiceManager->selectedRobotMU = robotId;
    // A connected session of the same robot reports alreadyConnected.
    awsServiceManager->startConnection([weak = weak_from_this(), attempt](AWSConnectionStatus s) {
        if (auto self = weak.lock()) {
            self->statusHandler(attempt, s);
        }
    });
}

// Can run many times for one attempt. The number stays current after the completion has been
// delivered, so later changes still reach the delegate while finishAttempt() finds nothing left to
// call.
void QuellarionAWSManager::statusHandler(std::uint64_t attempt, AWSConnectionStatus status) {
    if (attempt != m_attempt) {
        return;
    }
    switch (status.kind()) {
        case AWSConnectionStatus::Kind::connected:
        case AWSConnectionStatus::Kind::alreadyConnected:
            // Subscription comes before the shadow request and the success report, so a caller
            // told of success finds the topics already asked for.
            initAwsClient();
            getShadowWithDelay();
            sendConnectedStatus();
            return;
        case AWSConnectionStatus::Kind::disconnected: {
            // A disconnected report counts only if the session has no client or the client itself
            // says so. The waiting completion is left alone in either case.
            const bool gone =
                !awsServiceManager->hasClient() ||
                awsServiceManager->getAWSConnectionStatus() == ClientStatus::disconnected;
            if (gone) {
                reportState(RobotConnectionStatus::disconnect);
            }
            return;
        }
        case AWSConnectionStatus::Kind::failure:
            break;
    }
    // Only the failure kind reaches this point, so the failure type is taken to be present.
    switch (*status.failureType()) {
        case F::quellarionServerError: {
            reportState(RobotConnectionStatus::disconnect);
            const auto user = detail::LoginManagerInternal::quellarionUser();
            // A missing user or an empty token makes the failure read as not logged in; otherwise
            // it reads as the server not answering.
            const bool noToken = !user || user->token.empty();
            finishAttempt(false, merged(serverError(), noToken ? notLoggedIn() : noAnswer()),
                          nullptr);
            return;
        }
        case F::quellarionAwsTokenError:
            reportState(RobotConnectionStatus::disconnect);
            finishAttempt(false, merged(notRelated(), tokenRefused()), nullptr);
            return;
        case F::noUserModel:
            reportState(RobotConnectionStatus::disconnect);
            finishAttempt(false, noUserModel(), nullptr);
            return;
        case F::connectionError:
            // Further errors during the grace period are ignored, so a client that keeps failing
            // cannot push the verdict back.
            if (m_connectionErrorTimer.isSet()) {
                return;
            }
            waitUntilConnecting();
            m_connectionErrorTimer.scheduleOnce(kVerdictDelay, [weak = weak_from_this()] {
                if (auto self = weak.lock()) {
                    self->verdict();
                }
            });
            return;
    }
}

// The state is stored before the delegate is told, so a delegate that reads it back sees the new
// value. With no delegate, the state is still kept.
void QuellarionAWSManager::reportState(RobotConnectionStatus state) {
    m_connectionStatus = state;
    if (auto delegate = dataDelegate.lock()) {
        delegate->connectionStatusChange(state);
    }
}

// Reached from a status report, the connecting check or the verdict. Cancelling both timers keeps
// an earlier error from turning this success into a failure later.
void QuellarionAWSManager::sendConnectedStatus() {
    reportState(RobotConnectionStatus::connect);
    m_connectionErrorTimer.cancel();
    m_connectingCheck.cancel();
    finishAttempt(true, successStatus(), getRobotBLEModel());
}

// Looks at the client once after the delay. A connected client ends the attempt with success, an
// unknown status reports nothing, and anything else is shown as still connecting; the failure
// itself is left to verdict().
void QuellarionAWSManager::waitUntilConnecting() {
    m_connectingCheck.scheduleOnce(kConnectingCheckDelay, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self || !self->awsServiceManager->hasClient()) {
            return;
        }
        const auto status = self->awsServiceManager->getAWSConnectionStatus();
        if (status == ClientStatus::connected) {
            self->sendConnectedStatus();
        } else if (status != ClientStatus::unknown) {
            self->reportState(RobotConnectionStatus::cloudConnecting);
        }
    });
}

void QuellarionAWSManager::verdict() {
    // The timer has fired: it is no longer set, so a later error arms a new one.
    m_connectionErrorTimer.cancel();
    // Asks for the client's status now, not the error that armed the timer, since the client may
    // have reconnected meanwhile. No client counts as unknown.
    const auto status = awsServiceManager->hasClient() ? awsServiceManager->getAWSConnectionStatus()
                                                       : ClientStatus::unknown;
    if (status == ClientStatus::connected) {
        sendConnectedStatus();
        return;
    }
    reportState(RobotConnectionStatus::connectionError);
    // The delegate sees connectionError in both cases; the completion tells them apart, with
    // "connection error" only if the client still reports one.
    finishAttempt(false,
                  status == ClientStatus::connectionError ? connectionError() : unknownError(),
                  nullptr);
}

void QuellarionAWSManager::finishAttempt(bool success, std::optional<StatusDictionary> status,
                                         std::shared_ptr<BLEScannedRobotModel> model) {
    // Emptying the member first makes the completion run at most once: a second call for the same
    // attempt returns below, and a new attempt can store its own completion before the posted one
    // runs.
    auto completion = std::exchange(m_completion, nullptr);
    if (!completion) {
        return;
    }
    // Posted so that the completion runs outside the current call and may itself start or stop a
    // connection.
    m_queue.post([completion = std::move(completion), success, status = std::move(status),
                  model = std::move(model)] { completion(success, status, model); });
}

void QuellarionAWSManager::stopConnection(DisconnectBlock completion) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    // A caller still waiting for a connection gets its failure before the session is closed, as
    // its completion would otherwise be left without an outcome.
    finishAttempt(false, unknownError(), nullptr);
    // Makes status reports from the stopped attempt stale, so they cannot change the state or arm
    // timers again.
    ++m_attempt;
    m_connectingCheck.cancel();
    m_connectionErrorTimer.cancel();
    m_shadowTimer.cancel();
    awsServiceManager->stopConnection(
        [weak = weak_from_this(), completion = std::move(completion)](bool ok, auto status) {
            // The manager may be gone by the time the session has closed. The state report is then
            // skipped, but the caller's completion still runs.
            if (auto self = weak.lock()) {
                self->reportState(RobotConnectionStatus::disconnect);
            }
            if (completion) {
                completion(ok, status);
            }
        });
}

void QuellarionAWSManager::disconnectRobot(DisconnectCompletion completion) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    // With no open connection the caller gets a failure, posted so that it too arrives after this
    // call has returned.
    if (!awsServiceManager->isConnectionOpen()) {
        m_queue.post([completion = std::move(completion)] {
            if (completion) {
                completion(false, StatusCode::failToDisconnectFromRobot("wifi").dictionary());
            }
        });
        return;
    }
    stopConnection(std::move(completion));
}

// Sends no arguments and no status block, so the caller gets no word on whether the command was
// published.
void QuellarionAWSManager::requestSystemStatus() {
    awsServiceManager->publish(PublishCommandSource::shadowSource,
                               ApplicationCommand::Case::systemStatus07, std::nullopt, nullptr);
}

// Built from the robot selected in the account, not from m_selectedRobotMU. Returns null when none
// is selected, so a successful completion can carry a null model; a robot without a motor-unit
// serial gets an empty text.
std::shared_ptr<BLEScannedRobotModel> QuellarionAWSManager::getRobotBLEModel() const {
    auto model = AccountControllerLink::current()->selectedRobotServerModel();
    if (!model) {
        return nullptr;
    }
    return std::make_shared<BLEScannedRobotModel>(model->motorUnit().value_or(""), model,
                                                  StatusCode(StatusCode::Case::Success));
}

// This and the next three accessors hand out the session's own shared holders, so callers see what
// later updates write into them.
std::shared_ptr<SystemDataFromPWS> QuellarionAWSManager::systemData() const {
    return awsServiceManager->systemData;
}

std::shared_ptr<InternalPWSParamsData> QuellarionAWSManager::internalPwsData() const {
    return awsServiceManager->internalPwsData;
}

std::shared_ptr<InternalRobotParamsData> QuellarionAWSManager::internalRobotData() const {
    return awsServiceManager->internalRobotData;
}

std::shared_ptr<HistoryDataFromRobot> QuellarionAWSManager::historyData() const {
    return awsServiceManager->historyData;
}

void QuellarionAWSManager::resetData() {
    awsServiceManager->resetData();
}

std::shared_ptr<WeeklyModel> QuellarionAWSManager::tempWeeklyModel() const {
    return CloudLinkState::current()->tempWeeklyModel();
}

// For robot "M1" the topic base is "$aws/things/M1/shadow". Without a selected robot nothing is
// subscribed, yet the connection still counts as made.
void QuellarionAWSManager::initAwsClient() {
    if (m_selectedRobotMU) {
        awsServiceManager->subscribeToTopics("$aws/things/" + *m_selectedRobotMU + "/shadow");
    }
}

// The request waits on its own timer, which stopConnection() cancels, so a stop within the delay
// keeps it from being sent.
void QuellarionAWSManager::getShadowWithDelay() {
    m_shadowTimer.scheduleOnce(kShadowRequestDelay, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->getShadow();
        }
    });
}

void QuellarionAWSManager::getShadow() {
    awsServiceManager->publish(PublishCommandSource::shadowSource,
                               ApplicationCommand::Case::readInternalsParams, std::nullopt,
                               nullptr);
}

}  // namespace quellarion
