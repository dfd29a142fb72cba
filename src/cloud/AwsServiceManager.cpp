/*
 * Runs the cloud link of the selected robot: it fetches credentials, opens a signed MQTT
 * connection over WebSocket, subscribes to the robot's topics, passes messages to the parser and
 * publishes commands. A start leads from the credentials record to a new client, then through
 * openConnection, connectWith and connectResult, and a failed or lost connection returns to
 * openConnection after a growing wait. Callbacks of these steps hold a weak pointer and the
 * session number they began with, so a later start or stop makes them void. Topic paths may arrive
 * before or after the connection; both orders end in a subscription.
 */
#include "cloud/AwsServiceManager.h"

#include <algorithm>

#include "account/AccountControllerLink.h"
#include "cloud/AWSCommandCreator.h"
#include "cloud/AWSDynamicCredentialsModel.h"
#include "cloud/AwsProfileFactory.h"
#include "cloud/CloudSettings.h"
#include "cloud/IotCredentialsRequest.h"
#include "cloud/history/IotCredentialsProvider.h"
#include "foundation/Analytics.h"
#include "foundation/AppConfiguration.h"
#include "foundation/SDKLogger.h"
#include "foundation/StatusCode.h"
#include "foundation/vocabulary/Utf8.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/session/SessionReader.h"
#include "platform/AwsServiceConfiguration.h"
#include "platform/AwsSigV4.h"
#include "platform/Crypto.h"
#include "platform/DeviceCalendar.h"
#include "platform/MqttClientFactory.h"
#include "platform/Runtime.h"
#include "protocol/session/ResponseManagerProtocol.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionSettings.h"

namespace quellarion {

namespace {

using Status = platform::MqttClient::Status;

StatusDictionary successDictionary() {
    return {{"1", "StatusCode: 1 - Success"}};
}

// The answer for a held command that was never sent, used both when it expires and when the
// connection is stopped.
StatusDictionary notSentDictionary() {
    return {{"-101", "StatusCode: -101 - command via aws failed"}};
}

// Calendar time, needed for signing and for the credentials provider. Waits and connection ages
// use the queue's clock instead, so the two must not be mixed.
std::chrono::system_clock::time_point deviceNow() {
    return platform::Runtime::current().layer<platform::DeviceCalendar>()->now();
}

}  // namespace

std::shared_ptr<AwsServiceManager> AwsServiceManager::create(platform::MainQueue& queue) {
    auto manager = std::make_shared<AwsServiceManager>(ConstructionKey{}, queue);
    // Done here and not in the constructor because no shared pointer to the manager exists until
    // make_shared has returned. The weak_from_this calls elsewhere depend on the same shared
    // ownership.
    manager->parser.deleagate = manager;
    return manager;
}

AwsServiceManager::AwsServiceManager(ConstructionKey, platform::MainQueue& queue)
    : systemData(std::make_shared<SystemDataFromPWS>()),
      historyData(std::make_shared<HistoryDataFromRobot>()),
      internalPwsData(std::make_shared<InternalPWSParamsData>()),
      internalRobotData(std::make_shared<InternalRobotParamsData>()),
      m_queue(queue),
      m_reconnectTimer(m_queue) {}

AwsServiceManager::~AwsServiceManager() {
    // The handlers are removed before the goodbye so that the client has no way back into an
    // object being destroyed. The disconnect answer captures nothing for the same reason.
    if (m_client) {
        m_client->setMessageHandler({});
        m_client->setConnectionLostHandler({});
        m_client->disconnect([](auto) {});
    }
}

// ---------------------------------------------------------------- connection

void AwsServiceManager::startConnection(StatusCallback statusCallback) {
    m_statusCallback = std::move(statusCallback);
    // A running connection is kept only when it serves the robot selected now and is not being
    // stopped. With another robot selected, the start goes on and replaces the client. The
    // callback was stored above, so the new caller is the one who gets this answer.
    if (m_client && !m_stopping && m_status == Status::connected &&
        m_sessionRobot == selectedRobotMU) {
        report(AWSConnectionStatus::alreadyConnected());
        return;
    }
    // The new number voids the callbacks still waiting from the previous session. It has to be
    // raised before the copy below is taken, or the new request would carry the old number and be
    // ignored.
    ++m_session;
    m_reconnectTimer.cancel();
    m_stopping = false;
    const std::uint64_t session = m_session;
    getConenctionDataFromServer([weak = weak_from_this(), session](auto record, auto status) {
        auto self = weak.lock();
        if (!self || self->m_session != session) {
            return;
        }
        // No reconnection is scheduled for this failure: there is no record to build a client
        // from, so another start is needed.
        if (status) {
            self->report(*status);
            return;
        }
        // Remembered for the check at the top of the next start, which compares it with the robot
        // selected then.
        self->m_sessionRobot = self->selectedRobotMU;
        self->initiateAWSIoTDataManager(*record);
        self->openConnection();
    });
}

void AwsServiceManager::getConenctionDataFromServer(
    std::function<void(std::shared_ptr<AWSDynamicCredentialsModel>,
                       std::optional<AWSConnectionStatus>)>
        callback) {
    detail::IotCredentialsRequest::getConenctionDataFromServer(selectedRobotMU,
                                                               std::move(callback));
}

void AwsServiceManager::initiateAWSIoTDataManager(const AWSDynamicCredentialsModel& from) {
    // The previous session's topics are unsubscribed before its client says goodbye.
    auto previousTopics = subscribedTopics();
    // Cleared only after the list above was taken from them. The new session begins without topics
    // until the paths are set again.
    dynamicPath.clear();
    globalPath.clear();
    dropClient(std::move(previousTopics));

    // A new session begins with the shortest wait, whatever the previous one had grown to.
    m_backoff = kBaseReconnectInterval;
    auto configuration = std::make_shared<platform::AwsServiceConfiguration>();
    configuration->region = detail::CloudSettings::regionFor(app::environment());
    configuration->credentialsProvider = std::make_shared<detail::IotCredentialsProvider>(
        selectedRobotMU, std::make_shared<AWSDynamicCredentialsModel>(from),
        detail::IotCredentialsProvider::Renew{}, &deviceNow);
    globalConfiguration = configuration;

    // One client serves the whole session. Reconnections reuse it together with the two handlers
    // set here, which is why the loss handler can be bound to the session number once.
    m_client = platform::Runtime::current().layer<platform::MqttClientFactory>()->makeClient();
    m_client->setMessageHandler(
        [weak = weak_from_this()](const std::string& topic, const std::string& payload) {
            if (auto self = weak.lock()) {
                self->received(topic, payload);
            }
        });
    const std::uint64_t session = m_session;
    m_client->setConnectionLostHandler([weak = weak_from_this(), session](const std::string&) {
        if (auto self = weak.lock()) {
            self->connectionLost(session);
        }
    });
}

void AwsServiceManager::openConnection() {
    if (!m_client || !globalConfiguration) {
        return;
    }
    const std::uint64_t session = m_session;
    // Set before the credentials are asked for, so the status already reads as connecting while
    // the provider may be renewing them.
    m_status = Status::connecting;
    // Credentials valid now: the provider renews expired or refused ones first.
    globalConfiguration->credentialsProvider->credentials(
        [weak = weak_from_this(), session](std::optional<platform::AwsCredentials> credentials,
                                           std::string) {
            auto self = weak.lock();
            // The answer may come after a stop, a newer start or the loss of the client, and
            // connectWith uses the client without a check of its own.
            if (!self || self->m_session != session || self->m_stopping || !self->m_client) {
                return;
            }
            if (!credentials) {
                self->m_status = Status::connectionError;
                self->report(AWSConnectionStatus::failure(
                    AWSConnectionStatusFailureType::quellarionServerError));
                self->scheduleReconnect();  // the server may answer later
                return;
            }
            self->connectWith(*credentials);
        });
}

void AwsServiceManager::connectWith(const platform::AwsCredentials& credentials) {
    const std::uint64_t session = m_session;
    const std::string authority = detail::CloudSettings::iotAuthorityFor(app::environment());
    if (authority.empty()) {
        // No endpoint is configured: the connection cannot even start.
        m_status = Status::connectionError;
        reportConnectionError(Status::connectionError);
        scheduleReconnect();
        return;
    }
    platform::AwsSigV4::PresignOptions presign;
    // The host that goes into the signature is derived from the authority, while the full
    // authority is passed separately for the URL.
    presign.host = detail::CloudSettings::signedHostFor(authority);
    const platform::AwsSigV4 signer("iotdevicegateway", globalConfiguration->region);

    platform::MqttClient::ConnectOptions options;
    // Signed anew on each attempt, since a presigned URL carries its signing time and would be
    // refused once it is too old. A wrong device clock therefore shows up as a refused connection.
    options.serverURIs = {signer.presignWebSocketUrl(presign, credentials, deviceNow(), authority)};
    options.clientId = detail::CloudSettings::newClientIdentifier();
    const QuellarionSettings settings = QuellarionApp::settings();
    options.keepAlive = settings.cloudKeepAlive;
    // With a clean session the broker keeps no subscriptions between connections, so connectResult
    // has to subscribe again after every successful connect.
    options.cleanSession = true;
    options.connectTimeout = kConnectTimeout;
    options.acknowledgementTimeout = settings.cloudAcknowledgementTimeout;
    options.maxMessageSize = settings.cloudMaxMessageSize;
    options.oversizedMessageHandler = [bound = options.maxMessageSize](const std::string&,
                                                                       std::size_t size) {
        // Neither the topic (it names the robot) nor any of the text.
        KIT_LOG("AWS message dropped unread: " + std::to_string(size) +
                " bytes, more than the bound of " + std::to_string(bound));
    };
    options.caFile = settings.caFile;
    m_status = Status::connecting;
    m_client->connect(std::move(options), [weak = weak_from_this(),
                                           session](std::optional<platform::MqttClient::Error> e) {
        if (auto self = weak.lock()) {
            self->connectResult(session, std::move(e));
        }
    });
}

void AwsServiceManager::connectResult(std::uint64_t session,
                                      std::optional<platform::MqttClient::Error> error) {
    // A result that belongs to an earlier session, or that arrives during a stop, must change
    // neither the status nor the reconnect timer.
    if (session != m_session || m_stopping) {
        return;
    }
    if (error) {
        m_status = error->kind;
        if (error->kind == Status::connectionRefused && globalConfiguration) {
            // The broker refused these credentials: fetch new ones first.
            globalConfiguration->credentialsProvider->invalidate();
        }
        reportConnectionError(error->kind);
        scheduleReconnect();
        return;
    }
    // The status has to be set before the two subscribe calls, because both return at once unless
    // it reads connected. They pick up whatever paths were set while the link was down.
    m_status = Status::connected;
    // Kept for connectionLost, which measures how long the link held. The wait is deliberately not
    // reset here: a link that opens and drops at once would otherwise be retried at the shortest
    // interval without end.
    m_connectedAt = m_queue.clock().now();
    subscribeShadowTopics();
    subscribeDynamic();
    report(AWSConnectionStatus::connected());
}

void AwsServiceManager::connectionLost(std::uint64_t session) {
    if (session != m_session || m_stopping) {
        return;
    }
    m_status = Status::connectionError;
    // A link that held for at least the minimum interval counts as good and the next wait starts
    // from the base again. A shorter one leaves the grown wait in place.
    if (m_queue.clock().now() - m_connectedAt >= kMinimumConnectionInterval) {
        m_backoff = kBaseReconnectInterval;
    }
    reportConnectionError(Status::connectionError);
    scheduleReconnect();
}

void AwsServiceManager::scheduleReconnect() {
    const auto delay = m_backoff;
    // The wait just taken is used now and its double is stored for next time, up to the maximum.
    // With a base of b, repeated failures wait b, 2b, 4b and so on until the cap.
    m_backoff = std::min<platform::Clock::duration>(m_backoff * 2, kMaximumReconnectInterval);
    const std::uint64_t session = m_session;
    m_reconnectTimer.scheduleOnce(delay, [weak = weak_from_this(), session] {
        if (auto self = weak.lock()) {
            self->reconnect(session);
        }
    });
}

void AwsServiceManager::reconnect(std::uint64_t session) {
    // The timer may fire after the session has changed or while a stop is in progress. Otherwise
    // the same client is opened again, with credentials asked for afresh.
    if (session != m_session || m_stopping || !m_client) {
        return;
    }
    openConnection();
}

void AwsServiceManager::report(AWSConnectionStatus status) {
    if (!m_statusCallback) {
        return;
    }
    // Never inside the caller's stack; the callback of the session in force.
    m_queue.post([weak = weak_from_this(), status] {
        if (auto self = weak.lock(); self && self->m_statusCallback) {
            // Called through a copy, because the callback may start a connection and so replace
            // the stored function while it is still running.
            auto callback = self->m_statusCallback;
            callback(status);
        }
    });
}

void AwsServiceManager::reportConnectionError(Status kind) {
    report(AWSConnectionStatus::failure(AWSConnectionStatusFailureType::connectionError));
    // The number at the end of the event name is the value of the status kind, so reordering that
    // enumeration would change the names that are tracked.
    SDKAnalyticsManager::trackEvent(
        AnalyticsEventName::awsError("connection_error_" + std::to_string(static_cast<int>(kind))),
        AnalyticsEventAction::response);
}

void AwsServiceManager::stopConnection(DisconnectBlock diconnectionCompleation) {
    // Raising the number voids waiting credentials, connect results and reconnections, so nothing
    // reopens the link while it is being closed. The finish step below compares against this
    // value.
    const std::uint64_t session = ++m_session;
    m_reconnectTimer.cancel();
    failPendingCommands();
    auto finish = [weak = weak_from_this(), session,
                   block = std::move(diconnectionCompleation)]() mutable {
        auto self = weak.lock();
        if (self && self->m_session == session) {
            // (A session started meanwhile keeps its own state.)
            self->m_status = Status::disconnected;
            self->m_stopping = false;
        }
        if (block) {
            // Emptied as it is called, so the block runs at most once. It answers success even
            // when the manager is gone or a new session has begun, since the requested
            // disconnection is over either way.
            std::exchange(block, nullptr)(true, successDictionary());
        }
        if (self) {
            if (auto callback = self->m_statusCallback) {
                callback(AWSConnectionStatus::disconnected());
            }
            KIT_LOG("AWS Disconnected Successfully...");
        }
    };
    if (!m_client) {
        // With no client there is nothing to close, but the answer still comes from the queue and
        // not inside the caller's stack.
        m_queue.post(std::move(finish));
        return;
    }
    // Keeps a start made during the goodbye from answering that it is already connected, as the
    // status still reads connected until the client has closed.
    m_stopping = true;
    auto client = m_client;
    // Every unsubscription answered (or failed, each within the client's
    // bound), then the goodbye, then the connection closes.
    unsubscribeTopics([weak = weak_from_this(), client, finish = std::move(finish)]() mutable {
        client->disconnect(
            [weak = std::move(weak), client, finish = std::move(finish)](auto) mutable {
                // A start made meanwhile may have put a new client in place; only the one that was
                // being closed is dropped.
                if (auto self = weak.lock(); self && self->m_client == client) {
                    self->dropClient();
                }
                finish();
            });
    });
    // Safe to clear at this point because unsubscribeTopics has already copied the topic names,
    // even though its answers are still to come.
    globalPath.clear();
    dynamicPath.clear();
}

void AwsServiceManager::dropClient(std::vector<std::string> unsubscribeFirst) {
    if (!m_client) {
        return;
    }
    // Taken out of the member first, so the manager already counts as having no client while the
    // old one is saying goodbye. Removing both handlers then keeps late messages of the old robot
    // from reaching the parser.
    auto client = std::exchange(m_client, nullptr);
    client->setMessageHandler({});
    client->setConnectionLostHandler({});
    // The client stays alive until its goodbye has gone out.
    auto goodbye = [client] { client->disconnect([client](auto) {}); };
    // A connected client unsubscribes first and then disconnects; with an empty list the goodbye
    // follows at once. One still connecting has no subscriptions to end, and in other states no
    // goodbye is sent.
    if (client->status() == Status::connected) {
        unsubscribeThen(*client, std::move(unsubscribeFirst), std::move(goodbye));
    } else if (client->status() == Status::connecting) {
        goodbye();
    }
}

Status AwsServiceManager::getAWSConnectionStatus() const {
    // Without a client the stored status is trusted only when it says disconnected; any other
    // value would describe a client that no longer exists.
    if (!m_client) {
        return m_status == Status::disconnected ? Status::disconnected : Status::unknown;
    }
    // While a reconnection waits, the last error stands.
    return m_status;
}

bool AwsServiceManager::isConnectionOpen() const {
    return m_client && m_status == Status::connected;
}

// ---------------------------------------------------------------- topics

void AwsServiceManager::subscribeToTopics(const std::string& withPath) {
    // Repeating the current path does nothing. A new path is stored even without a connection, and
    // connectResult subscribes to it later.
    if (withPath == globalPath) {
        return;
    }
    globalPath = withPath;
    if (globalPath.empty() || !m_client) {
        return;
    }
    subscribeShadowTopics();
}

void AwsServiceManager::subscribeShadowTopics() {
    if (globalPath.empty() || !m_client || m_status != Status::connected) {
        return;
    }
    for (const char* suffix : {"/get/rejected", "/get/accepted", "/update/accepted"}) {
        m_client->subscribe(globalPath + suffix, 0, [](auto error) {
            if (error) {
                KIT_LOG("AWS subscription failed: " + error->text);
            }
        });
    }
}

std::string AwsServiceManager::dynamicTopicPrefix() const {
    std::string prefix = detail::CloudSettings::current().dynamicTopicPrefix;
    const std::string placeholder = "{MU}";
    // Replaces the first placeholder only: with the motor unit M1, a prefix of x/{MU}/y/ becomes
    // x/M1/y/. Without a robot the placeholder is replaced by nothing, so callers must check the
    // robot themselves.
    if (const auto at = prefix.find(placeholder); at != std::string::npos) {
        prefix.replace(at, placeholder.size(), selectedRobotMU.value_or(""));
    }
    return prefix;
}

void AwsServiceManager::subscribeToDynamicTopic(const std::string& withPath) {
    if (withPath == dynamicPath) {
        return;
    }
    if (!withPath.empty()) {
        // Only a topic of this robot's own, never a filter that would reach
        // other topics (or another robot's).
        const std::string prefix = dynamicTopicPrefix();
        // The path must begin with the robot's prefix and go on past it: for the prefix x/M1/ the
        // topic x/M1/a passes, while x/M1/ and x/M1/# do not. The two signs are the MQTT
        // wildcards, and the explicit length of 3 is what brings the null character into the set.
        // The limit of 256 counts bytes, not characters. A refused path leaves the current one in
        // force.
        const bool acceptable =
            selectedRobotMU && !selectedRobotMU->empty() && withPath.size() > prefix.size() &&
            withPath.rfind(prefix, 0) == 0 &&
            withPath.find_first_of(std::string("#+\0", 3)) == std::string::npos &&
            withPath.size() <= 256 && isValidUtf8(withPath);
        if (!acceptable) {
            KIT_LOG("AWS dynamic topic refused: not this robot's topic");
            return;
        }
    }
    // An empty path skips the checks above and simply clears the stored topic, after which no
    // dynamic message is matched or sent.
    dynamicPath = withPath;
    if (dynamicPath.empty() || !m_client) {
        return;
    }
    subscribeDynamic();
}

void AwsServiceManager::subscribeDynamic() {
    if (dynamicPath.empty() || !m_client || m_status != Status::connected) {
        return;
    }
    m_client->subscribe(dynamicPath, 0, [](auto error) {
        if (error) {
            KIT_LOG("AWS subscription failed: " + error->text);
        }
    });
}

std::vector<std::string> AwsServiceManager::subscribedTopics() const {
    std::vector<std::string> topics;
    // Unless the link is connected the list is empty, so callers go straight on to their next step
    // instead of waiting for answers.
    if (!m_client || m_status != Status::connected) {
        return topics;
    }
    for (const std::string& topic : {globalPath + "/get/rejected", globalPath + "/update/accepted",
                                     globalPath + "/get/accepted", dynamicPath}) {
        if (!topic.empty()) {
            topics.push_back(topic);
        }
    }
    return topics;
}

void AwsServiceManager::unsubscribeThen(platform::MqttClient& client,
                                        std::vector<std::string> topics,
                                        std::function<void()> then) {
    // With nothing to unsubscribe the next step runs at once, inside the caller's stack.
    if (topics.empty()) {
        if (then) {
            then();
        }
        return;
    }
    struct Waiting {
        std::size_t remaining;
        std::function<void()> then;
    };
    // The count is complete before the first request goes out, so an early answer cannot bring it
    // to zero too soon. With four topics the step runs on the fourth answer, and a failed answer
    // counts like a good one. The shared record lives as long as one of the callbacks does.
    auto waiting = std::make_shared<Waiting>(Waiting{topics.size(), std::move(then)});
    for (const auto& topic : topics) {
        client.unsubscribe(topic, [waiting](auto) {
            if (--waiting->remaining == 0 && waiting->then) {
                std::exchange(waiting->then, nullptr)();
            }
        });
    }
}

void AwsServiceManager::unsubscribeTopics(std::function<void()> answered) {
    if (!m_client) {
        if (answered) {
            answered();
        }
        return;
    }
    unsubscribeThen(*m_client, subscribedTopics(), std::move(answered));
}

void AwsServiceManager::received(const std::string& topic, const std::string& payload) {
    // Text that is not valid UTF-8 is dropped before the parser sees it, whatever its topic.
    if (!isValidUtf8(payload)) {
        return;
    }
    if (!globalPath.empty() && topic == globalPath + "/get/accepted") {
        parser.parse(payload, TopicType::staticTopic, [this](bool ok) {
            if (!ok) {
                return;
            }
            // The delegate is looked up again before each report, because an observer may release
            // or replace it during the previous one. The system status goes first, then the
            // internal parameters, then the connectivity change.
            auto delegate = responseDelegate.lock();
            if (delegate) {
                delegate->observeDataResponse(ApplicationCommand::Case::systemStatus07, systemData,
                                              StatusCode(StatusCode::Case::Success));
            }
            internalPwsData->didSet = true;
            internalRobotData->didSet = true;
            if ((delegate = responseDelegate.lock())) {
                delegate->observeDataResponse(ApplicationCommand::Case::readInternalsParams,
                                              internalPwsData,
                                              StatusCode(StatusCode::Case::Success));
            }
            if ((delegate = responseDelegate.lock())) {
                delegate->connectivityChanged();
            }
        });
        return;
    }
    if (!globalPath.empty() && topic == globalPath + "/update/accepted") {
        parser.parse(payload, TopicType::staticTopic, [this](bool ok) {
            // An accepted update is reported only when the data is marked as changed. The mark is
            // cleared before the observers run, so one change is reported once.
            if (!ok || !systemData->dataUpdated) {
                return;
            }
            systemData->dataUpdated = false;
            internalPwsData->didSet = true;
            internalRobotData->didSet = true;
            if (auto delegate = responseDelegate.lock()) {
                delegate->observeDataResponse(ApplicationCommand::Case::systemStatus07, systemData,
                                              StatusCode(StatusCode::Case::Success));
            }
            if (auto delegate = responseDelegate.lock()) {
                delegate->observeDataResponse(ApplicationCommand::Case::readInternalsParams,
                                              internalPwsData,
                                              StatusCode(StatusCode::Case::Success));
            }
        });
        return;
    }
    if (!dynamicPath.empty() && topic == dynamicPath) {
        parser.parse(payload, TopicType::dynamicTopic, nullptr);
    }
    // "/get/rejected" and anything else: read and ignored.
}

void AwsServiceManager::resetData() {
    // New objects replace the old ones instead of being emptied, so an observer that still holds
    // an earlier object keeps its values.
    systemData = std::make_shared<SystemDataFromPWS>();
    historyData = std::make_shared<HistoryDataFromRobot>();
    internalPwsData = std::make_shared<InternalPWSParamsData>();
    internalRobotData = std::make_shared<InternalRobotParamsData>();
}

// ---------------------------------------------------------------- held commands

void AwsServiceManager::failPendingCommands() {
    // The list is emptied before any block is posted, so a command added later is not failed along
    // with these. The blocks run from the queue, after the caller has finished.
    auto entries = std::exchange(pendingCommands, {});
    for (auto& entry : entries) {
        if (entry.commandBlock) {
            m_queue.post([block = std::move(entry.commandBlock), command = entry.appCommand] {
                block(command, notSentDictionary());
            });
        }
    }
}

void AwsServiceManager::expirePendingCommands(std::chrono::milliseconds bound) {
    const auto now = m_queue.clock().now();
    for (auto it = pendingCommands.begin(); it != pendingCommands.end();) {
        // The bound itself counts as expired: with 5000 ms, a command held for 4999 ms stays and
        // one held for 5000 ms is answered and removed.
        if (now - it->queuedAt >= bound) {
            if (it->commandBlock) {
                m_queue.post([block = std::move(it->commandBlock), command = it->appCommand] {
                    block(command, notSentDictionary());
                });
            }
            // Erasing invalidates the iterator, so the loop goes on from the one returned and
            // advances by itself only when an entry is kept.
            it = pendingCommands.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------- publish

void AwsServiceManager::publish(PublishCommandSource type, const ApplicationCommand& command,
                                const std::optional<CommandArguments>& args,
                                PublishCallback statusCallback) {
    // Takes the callback by reference and moves it out, so it can answer once and every use is
    // followed by a return. The last step hands the same callback to publishDataString, which
    // works because no answer was given before.
    auto answer = [this, &statusCallback](AWSPublishCommandStatus status) {
        if (statusCallback) {
            m_queue.post([cb = std::move(statusCallback), status] { cb(status); });
        }
    };
    if (!m_client) {
        answer(AWSPublishCommandStatus::noDataManager);
        return;
    }
    // This read needs no document: an empty payload on the shadow's "/get" topic asks for the
    // state, which comes back through received on "/get/accepted".
    if (ApplicationCommand::sameType(command, ApplicationCommand::Case::readInternalsParams)) {
        if (!globalPath.empty()) {
            publishDataString("", globalPath + "/get", nullptr);
        }
        return;
    }
    // The main topic contains the motor unit, so this check also guards the dereference where the
    // topic is put together.
    if (type == PublishCommandSource::mainTopicSource &&
        (!selectedRobotMU || selectedRobotMU->empty())) {
        answer(AWSPublishCommandStatus::noMotorUnit);
        return;
    }
    auto [params, topicType] = AWSCommandCreator::getObject(command, args);
    auto builder = AwsProfileFactory::getFactory(command.getProfileName());
    if (!builder) {
        answer(AWSPublishCommandStatus::emptyDocument);
        return;
    }
    // Names and turn-on count are filled in as far as they are known. Shadow documents ignore
    // them, while request messages without a motor unit or serial number come out empty and are
    // answered below as an empty document.
    CloudRequestContext context;
    if (auto robot = AccountControllerLink::current()->selectedRobotServerModel()) {
        context.motorUnit = robot->motorUnit();
        context.serialNumber = robot->serialNumber();
    }
    context.turnOnCount =
        SessionReader::current()->getRobotInternalParams(InternalRobotDataParams::robotTurnOnCount);
    const std::string text =
        builder->createStringJson(command, command.getCommandByte(), topicType, params, context);
    if (text.empty()) {
        answer(AWSPublishCommandStatus::emptyDocument);
        return;
    }
    std::string topic;
    // The source decides first: a main-topic command for M1 goes to a topic ending in /M1/main
    // whatever its topic type. Otherwise dynamic commands use the stored dynamic topic and the
    // rest go to the shadow's "/update".
    if (type == PublishCommandSource::mainTopicSource) {
        topic = "Quellarion/" + *selectedRobotMU + "/main";
    } else if (topicType == TopicType::dynamicTopic) {
        topic = dynamicPath;
    } else if (!globalPath.empty()) {
        topic = globalPath + "/update";
    }
    if (topic.empty()) {
        // Never on the empty topic: no dynamic topic (or shadow) is known yet.
        answer(AWSPublishCommandStatus::publishRefused);
        return;
    }
    publishDataString(text, topic, std::move(statusCallback));
}

bool AwsServiceManager::publishDataString(const std::string& data, const std::string& topic,
                                          PublishCallback statusCallback) {
    // Cleared before sending, so that a mark found when the update is accepted comes from data
    // handled after this point.
    systemData->dataUpdated = false;
    if (!m_client) {
        if (statusCallback) {
            m_queue.post(
                [cb = std::move(statusCallback)] { cb(AWSPublishCommandStatus::publishRefused); });
        }
        return false;
    }
    // The callback learns the outcome when the client answers. The true returned below means only
    // that the text was handed to the client.
    m_client->publish(topic, data, 1, [cb = std::move(statusCallback)](auto error) {
        if (cb) {
            cb(error ? AWSPublishCommandStatus::publishRefused
                     : AWSPublishCommandStatus::published);
        }
    });
    return true;
}

}  // namespace quellarion
