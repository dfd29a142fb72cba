#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/MqttClient.h"

namespace quellarion {

class AWSDynamicCredentialsModel;

// The analytics upload's own short-lived MQTT connection to the cloud, beside
// the robot's: the IoT token for the signed-in user and the selected robot's
// motor unit, a WebSocket connection on a freshly presigned URL with a new
// client identifier and a clean session, QoS 1 publishes, then disconnect.
//
// Threading: main queue only. Each callback and completion runs exactly once,
// on the main queue, never inside the caller's stack: also when a newer
// connection replaces an unfinished one and when disconnectIoTManager() ends it.
// Nothing of the request, the credentials or the presigned URL is logged.
class AWSAnalyticsService : public std::enable_shared_from_this<AWSAnalyticsService> {
  public:
    // True once the connection is up; false when it cannot be had: no signed-in
    // user, no selected robot or no motor unit (no request is sent then),
    // credentials refused, no endpoint for the environment, connection failed.
    using ConnectionCallback = std::function<void(bool connectionIsUp)>;
    // True once the broker acknowledged the message (QoS 1).
    using PublishCompletion = std::function<void(bool acknowledged)>;

    AWSAnalyticsService() = default;
    virtual ~AWSAnalyticsService() = default;
    AWSAnalyticsService(const AWSAnalyticsService&) = delete;
    AWSAnalyticsService& operator=(const AWSAnalyticsService&) = delete;

    virtual void getConenctionDataFromServer(ConnectionCallback callback);
    // Publishes one text with QoS 1; fails (false) when no connection is up.
    virtual void publishDataString(const std::string& data, const std::string& topic,
                                   PublishCompletion completion);
    // Disconnects and drops the client; an unfinished connection reports false.
    virtual void disconnectIoTManager();

    // The region of the configured environment.
    static std::string getRegionByEnvironment();

    // The client of the connection, while there is one.
    std::shared_ptr<platform::MqttClient> ioTDataManager() const { return m_ioTDataManager; }

  private:
    void startConnection(std::uint64_t attempt, const AWSDynamicCredentialsModel& credentials);
    void finish(std::uint64_t attempt, bool connectionIsUp);
    void closeClient();
    // Reports false (posted) to an unfinished connection's callback.
    void failUnfinished();
    void post(std::function<void(AWSAnalyticsService&)> task);

    std::shared_ptr<platform::MqttClient> m_ioTDataManager;
    std::uint64_t m_attempt = 0;
    ConnectionCallback m_callback;
};

}  // namespace quellarion
