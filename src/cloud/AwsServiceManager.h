#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/AWSConnectionStatus.h"
#include "cloud/AWSParser.h"
#include "cloud/AWSPublishCommandStatus.h"
#include "cloud/PendingAppCommands.h"
#include "platform/MqttClient.h"
#include "platform/Timer.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

class AWSDynamicCredentialsModel;
class HistoryDataFromRobot;
class InWatModel;
class InternalPWSParamsData;
class InternalRobotParamsData;
class ResponseManagerProtocol;
class SystemDataFromPWS;
class SystemStateObject;
enum class PwsState;

namespace platform {
struct AwsCredentials;
struct AwsServiceConfiguration;
}  // namespace platform

// The kit's one MQTT session with the cloud for the selected robot: temporary
// credentials from the maker's server, a WebSocket connection presigned with
// them, the robot's shadow reply topics and its dynamic topic, the parser of
// every received text, the cloud set of state holders that the parsed
// documents update, the held commands, and the publish primitive of the
// outgoing documents.
//
// Reconnection is the session's own: after a failed connect or a lost
// connection it connects again after 2 s, doubling up to 900 s (a connection
// that lasted 10 s starts again at 2 s), each time with a freshly presigned URL
// and a new client identifier, and subscribes its topics again. Credentials
// are fetched again before a reconnect once they have expired or after the
// broker refused the connection.
//
// Main queue only. The status callback runs once per connection event, never
// inside the caller's stack: failure(...) for credentials failures and for each
// connection error (the session keeps retrying), connected at every
// connection, alreadyConnected, and disconnected after a requested stop.
// Presigned URLs, credentials and payloads never reach a log line.
class AwsServiceManager final : public ParseObjProtocol,
                                public std::enable_shared_from_this<AwsServiceManager> {
  public:
    using StatusCallback = std::function<void(AWSConnectionStatus)>;
    // (success, status dictionary); runs exactly once.
    using DisconnectBlock = std::function<void(bool, std::optional<StatusDictionary>)>;
    // Runs exactly once (not at all for the shadow request).
    using PublishCallback = std::function<void(AWSPublishCommandStatus)>;

    static constexpr auto kBaseReconnectInterval = std::chrono::seconds(2);
    static constexpr auto kMaximumReconnectInterval = std::chrono::seconds(900);
    static constexpr auto kMinimumConnectionInterval = std::chrono::seconds(10);
    static constexpr auto kConnectTimeout = std::chrono::seconds(10);
    static constexpr const char* k_AWSIoTDataManagerKey = "IoTDataManager";

    // A new manager on `queue` whose parser reports to it.
    static std::shared_ptr<AwsServiceManager> create(platform::MainQueue& queue);

    struct ConstructionKey {
      private:
        friend class AwsServiceManager;
        ConstructionKey() = default;
    };
    AwsServiceManager(ConstructionKey, platform::MainQueue& queue);
    ~AwsServiceManager() override;
    AwsServiceManager(const AwsServiceManager&) = delete;
    AwsServiceManager& operator=(const AwsServiceManager&) = delete;

    // Fetches credentials for selectedRobotMU and connects (see above). A
    // session of the same robot that is connecting or connected reports
    // alreadyConnected; any other session is closed first.
    void startConnection(StatusCallback statusCallback);
    // The shadow path "$aws/things/<MU>/shadow": subscribes its three reply
    // topics once (the same path again does nothing).
    void subscribeToTopics(const std::string& withPath);
    // The dynamic topic the robot announced: accepted only under this robot's
    // prefix (CloudSettings) and without wildcards; subscribed once.
    void subscribeToDynamicTopic(const std::string& withPath);
    // Closes the session: unsubscribes, clears both paths, disconnects and
    // drops the client, fails the held commands, then completes once with
    // (true, "1") and reports disconnected. Without a client it completes at once.
    void stopConnection(DisconnectBlock diconnectionCompleation);
    // Unsubscribes the shadow reply topics and the dynamic topic, in that
    // order, all sent at once; `answered` runs once every one of them has been
    // answered or has failed (the client bounds each), at once when there is
    // nothing to unsubscribe.
    void unsubscribeTopics(std::function<void()> answered = nullptr);
    // New state holders; paths, held commands and the client are kept.
    void resetData();
    // One command as its cloud document (see AWSCommandCreator and the
    // builders): reports once how it went; the shadow request reports nothing.
    void publish(PublishCommandSource type, const ApplicationCommand& command,
                 const std::optional<CommandArguments>& args, PublishCallback statusCallback);
    // Fails every held command with the "not sent" status (-101), the kit's
    // own entries are dropped: at the end of a session and on a change of robot.
    void failPendingCommands();
    // Fails the held commands queued longer than `bound` ago.
    void expirePendingCommands(std::chrono::milliseconds bound);

    // The session's client state as the cloud link's statuses number it: the
    // client's own, with connecting while a reconnection waits.
    platform::MqttClient::Status getAWSConnectionStatus() const;
    bool hasClient() const { return m_client != nullptr; }
    bool isConnectionOpen() const;
    bool dynamicTopicNotEmpty() const { return !dynamicPath.empty(); }
    // The robot's expected dynamic-topic prefix, from the settings.
    std::string dynamicTopicPrefix() const;

    // ParseObjProtocol: applies one parsed object to the cloud state.
    void parseObject(const CloudStateObject& obj) override;

    std::weak_ptr<ResponseManagerProtocol> responseDelegate;
    std::shared_ptr<SystemDataFromPWS> systemData;
    std::shared_ptr<HistoryDataFromRobot> historyData;
    std::shared_ptr<InternalPWSParamsData> internalPwsData;
    std::shared_ptr<InternalRobotParamsData> internalRobotData;
    bool isPWSConnected = false;
    std::optional<std::string> selectedRobotMU;
    AWSParser parser;
    // The current session's region and credentials (a new object per session);
    // its provider renews the credentials once they have expired or were refused.
    std::shared_ptr<const platform::AwsServiceConfiguration> globalConfiguration;
    std::string globalPath;
    std::string dynamicPath;
    bool preholdNeedToBeSet = false;
    std::deque<PendingAppCommands> pendingCommands;

  private:
    void getConenctionDataFromServer(std::function<void(std::shared_ptr<AWSDynamicCredentialsModel>,
                                                        std::optional<AWSConnectionStatus>)>
                                         callback);
    void initiateAWSIoTDataManager(const AWSDynamicCredentialsModel& from);
    void openConnection();
    void connectWith(const platform::AwsCredentials& credentials);
    void connectResult(std::uint64_t session, std::optional<platform::MqttClient::Error> error);
    void connectionLost(std::uint64_t session);
    void scheduleReconnect();
    void reconnect(std::uint64_t session);
    void report(AWSConnectionStatus status);
    void reportConnectionError(platform::MqttClient::Status kind);
    void subscribeShadowTopics();
    void subscribeDynamic();
    void received(const std::string& topic, const std::string& payload);
    bool publishDataString(const std::string& data, const std::string& topic,
                           PublishCallback statusCallback);
    // Drops the client; a connected one first unsubscribes `unsubscribeFirst`
    // (waiting for the answers), then says goodbye.
    void dropClient(std::vector<std::string> unsubscribeFirst = {});
    // The topics unsubscribeTopics() unsubscribes, in its order.
    std::vector<std::string> subscribedTopics() const;
    static void unsubscribeThen(platform::MqttClient& client, std::vector<std::string> topics,
                                std::function<void()> then);

    // Applying cloud state.
    void applySystemState(const SystemStateObject& sysState);
    void updateTimeZoneNameIfNeeded(const SystemStateObject& sysState);
    void checkWeeklyDataChangeInRepetMode(PwsState newPwsState);
    void applyInWat(const std::shared_ptr<InWatModel>& w);

    platform::MainQueue& m_queue;
    std::shared_ptr<platform::MqttClient> m_client;
    StatusCallback m_statusCallback;
    DisconnectBlock m_disconnectRobotBlock;
    // The robot whose credentials the session holds.
    std::optional<std::string> m_sessionRobot;
    platform::MqttClient::Status m_status = platform::MqttClient::Status::unknown;
    bool m_stopping = false;
    std::uint64_t m_session = 0;
    platform::Timer m_reconnectTimer;
    platform::Clock::duration m_backoff = kBaseReconnectInterval;
    platform::Clock::time_point m_connectedAt{};
};

}  // namespace quellarion
