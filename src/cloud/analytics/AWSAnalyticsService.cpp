/*
 * Runs a separate MQTT connection for analytics: it fetches IoT credentials for the selected
 * robot, presigns a WebSocket URL, connects, publishes and disconnects. An attempt number and one
 * stored callback tie the asynchronous steps together. Each step carries the number it started
 * with, and finish() reports only if that number is still current and the callback is unused.
 * Publishing needs a client that is already connected, so callers wait for the connection callback
 * first.
 */
#include "cloud/analytics/AWSAnalyticsService.h"

#include <optional>

#include "account/AccountControllerLink.h"
#include "account/LoginManagerInternal.h"
#include "cloud/AWSDynamicCredentialsModel.h"
#include "cloud/CloudSettings.h"
#include "cloud/IotCredentialsRequest.h"
#include "foundation/AppConfiguration.h"
#include "platform/AwsSigV4.h"
#include "platform/DeviceCalendar.h"
#include "platform/MqttClientFactory.h"
#include "platform/Runtime.h"
#include "platform/Timer.h"

namespace quellarion {

namespace {

constexpr const char* kIotService = "iotdevicegateway";

}  // namespace

std::string AWSAnalyticsService::getRegionByEnvironment() {
    return detail::CloudSettings::regionFor(app::environment());
}

void AWSAnalyticsService::post(std::function<void(AWSAnalyticsService&)> task) {
    platform::postWeak(platform::Runtime::current().mainQueue(), shared_from_this(),
                       std::move(task));
}

void AWSAnalyticsService::getConenctionDataFromServer(ConnectionCallback callback) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    // A newer connection replaces an unfinished one, which then reports false.
    failUnfinished();
    // Marks answers to earlier attempts as stale. A first call gets 1; a second call while it is
    // unfinished moves the counter to 2 in failUnfinished() and to 3 here, so a late answer for 1
    // is ignored.
    const std::uint64_t attempt = ++m_attempt;
    m_callback = std::move(callback);

    const auto user = detail::LoginManagerInternal::quellarionUser();
    const auto robot = AccountControllerLink::current()->selectedRobotServerModel();
    if (!user || !robot || !robot->motorUnit() || robot->motorUnit()->empty()) {
        // Posted so that the callback does not run inside this call; the captured number silences
        // it if another attempt starts in between.
        post([attempt](AWSAnalyticsService& self) { self.finish(attempt, false); });
        return;
    }
    std::weak_ptr<AWSAnalyticsService> weak = shared_from_this();
    detail::IotCredentialsRequest::getConenctionDataFromServer(
        robot->motorUnit(), [weak, attempt](std::shared_ptr<AWSDynamicCredentialsModel> record,
                                            std::optional<AWSConnectionStatus>) {
            auto self = weak.lock();
            // The request may outlive the service or its attempt; by then a replaced caller has
            // had its false from failUnfinished().
            if (!self || attempt != self->m_attempt) {
                return;
            }
            if (!record) {
                self->finish(attempt, false);
                return;
            }
            self->startConnection(attempt, *record);
        });
}

void AWSAnalyticsService::startConnection(std::uint64_t attempt,
                                          const AWSDynamicCredentialsModel& credentials) {
    // Its own earlier client goes first; there is nothing subscribed to undo.
    closeClient();
    const std::string authority = detail::CloudSettings::iotAuthorityFor(app::environment());
    const auto keys = credentials.sessionCredentials();
    if (authority.empty() || !keys) {
        finish(attempt, false);
        return;
    }
    // The URL is signed with the current time right before connecting, because a presigned URL is
    // valid for a limited time.
    auto& rt = platform::Runtime::current();
    platform::AwsSigV4::PresignOptions presign;
    presign.host = detail::CloudSettings::signedHostFor(authority);
    const std::string url =
        platform::AwsSigV4(kIotService, getRegionByEnvironment())
            .presignWebSocketUrl(presign, *keys, rt.layer<platform::DeviceCalendar>()->now(),
                                 authority);

    platform::MqttClient::ConnectOptions options;
    options.serverURIs = {url};
    // An MQTT broker drops an existing connection when another arrives with the same client
    // identifier, so each connection takes a new one.
    options.clientId = detail::CloudSettings::newClientIdentifier();
    // In MQTT a keep-alive of 0 switches the keep-alive mechanism off.
    options.keepAlive = std::chrono::seconds(0);
    options.cleanSession = true;
    options.caFile = detail::CloudSettings::caFile();

    // Stored before the connection is up, and kept if connecting fails, until closeClient() runs.
    // A non-null client therefore does not mean a usable one, which is why publishDataString()
    // also checks its status.
    m_ioTDataManager = rt.layer<platform::MqttClientFactory>()->makeClient();
    std::weak_ptr<AWSAnalyticsService> weak = shared_from_this();
    m_ioTDataManager->connect(std::move(options),
                              [weak, attempt](std::optional<platform::MqttClient::Error> error) {
                                  if (auto self = weak.lock()) {
                                      self->finish(attempt, !error);
                                  }
                              });
}

void AWSAnalyticsService::closeClient() {
    if (auto client = std::move(m_ioTDataManager)) {
        m_ioTDataManager.reset();
        // The client lives until its goodbye is through.
        client->disconnect([client](auto) {});
    }
}

void AWSAnalyticsService::finish(std::uint64_t attempt, bool connectionIsUp) {
    if (attempt != m_attempt || !m_callback) {
        return;
    }
    // The callback is moved out and cleared before it runs, so it may start a new connection
    // without having its new callback overwritten, and a second result finds nothing to report.
    auto callback = std::move(m_callback);
    m_callback = nullptr;
    callback(connectionIsUp);
}

void AWSAnalyticsService::publishDataString(const std::string& data, const std::string& topic,
                                            PublishCompletion completion) {
    KIT_ASSERT_ON_MAIN_QUEUE();
    // The refusal is posted, which keeps the completion out of the caller's stack just as for a
    // real publish.
    if (!m_ioTDataManager ||
        m_ioTDataManager->status() != platform::MqttClient::Status::connected) {
        post([completion = std::move(completion)](AWSAnalyticsService&) { completion(false); });
        return;
    }
    m_ioTDataManager->publish(
        topic, data, 1,
        [completion = std::move(completion)](std::optional<platform::MqttClient::Error> error) {
            completion(!error);
        });
}

void AWSAnalyticsService::disconnectIoTManager() {
    KIT_ASSERT_ON_MAIN_QUEUE();
    // Closing comes first; should the connect callback still fire, failUnfinished() has by then
    // changed the attempt number and finish() ignores it.
    closeClient();
    // An unfinished connection ends here.
    failUnfinished();
}

void AWSAnalyticsService::failUnfinished() {
    if (!m_callback) {
        return;
    }
    auto callback = std::move(m_callback);
    m_callback = nullptr;
    // Invalidates the steps still under way. The posted task owns the callback and does not refer
    // to the service, so the false arrives even if the service is destroyed first.
    ++m_attempt;
    platform::Runtime::current().mainQueue().post(
        [callback = std::move(callback)] { callback(false); });
}

}  // namespace quellarion
