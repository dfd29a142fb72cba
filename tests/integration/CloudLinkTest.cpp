// The cloud link end to end on real peers: credentials from the maker-server
// simulator, a mosquitto broker over TLS WebSocket, the robot simulator's cloud
// side as the device. The link's own timers run on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud/CloudSettings.h"
#include "foundation/vocabulary/JsonValue.h"
#include "integration/CloudTestBed.h"
#include "model/state/TempAndIOWaterObject.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/FakeSessionReader.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using C = ApplicationCommand::Case;
using testing::pumpUntil;
namespace endpoint = sim::endpoint;

const StatusDictionary kSuccess{{"1", "StatusCode: 1 - Success"}};

// The status a command's callback received, and how often.
struct CommandOutcome {
    int calls = 0;
    C command = C::unknown;
    StatusDictionary status;
};

class CloudLinkTest : public ::testing::Test, public testing::CloudTestBed {
  protected:
    void TearDown() override { stop(); }

    std::shared_ptr<CommandOutcome> send(const ApplicationCommand& command,
                                         std::optional<CommandArguments> args = std::nullopt) {
        auto out = std::make_shared<CommandOutcome>();
        manager->sendCommand(command, args, [out](const ApplicationCommand& c, auto status) {
            ++out->calls;
            out->command = c.kind();
            out->status = status;
        });
        return out;
    }
    bool heard(const std::shared_ptr<CommandOutcome>& out) {
        return pumpUntil([&] { return out->calls > 0; }, 5000ms);
    }
    // The device's reported system state with one entry changed.
    ValueMap systemStateWith(const std::string& key, const std::string& value) {
        ValueMap state = *robotDevice->reported().find("systemState")->map();
        state.set(key, Value(value));
        return state;
    }
    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(
            std::count(data->events.begin(), data->events.end(), event));
    }
};

TEST_F(CloudLinkTest, ConnectsOnceThenReadsTheShadowFourSecondsLater) {
    start();
    auto out = connected();
    EXPECT_EQ(out->status, kSuccess);
    ASSERT_TRUE(out->robot);
    EXPECT_EQ(out->robot->name, kMotorUnit);
    EXPECT_EQ(states(), std::vector<std::string>{"connect"});

    // The presigned URL: the service, the host form and the session token after the signature.
    ASSERT_EQ(mqtt->connects.size(), 1u);
    const std::string url = mqtt->connects[0].serverURIs.at(0);
    EXPECT_EQ(url.rfind("wss://127.0.0.1:" + std::to_string(broker.wssPort()) + "/mqtt?", 0), 0u);
    EXPECT_NE(url.find("iotdevicegateway"), std::string::npos);
    EXPECT_LT(url.find("X-Amz-Signature="), url.find("X-Amz-Security-Token="));
    EXPECT_EQ(mqtt->connects[0].clientId.size(), 36u);

    // No shadow request before 4 s.
    advance(3900ms);
    EXPECT_TRUE(robotDevice->receivedOn("/shadow/get").empty());
    advance(100ms);
    ASSERT_TRUE(deviceGot("/shadow/get"));
    EXPECT_EQ(robotDevice->receivedOn("/shadow/get")[0].payload, "");
    ASSERT_TRUE(pumpUntil([&] { return count("NotifyHistoryDataIsReady") > 0; }));
    EXPECT_EQ(count("systemChangeData"), 1u);

    auto session = manager->awsServiceManager;
    EXPECT_EQ(session->systemData->pwsState, PwsState::on);
    EXPECT_EQ(session->internalRobotData->robotTurnOnCount, 12);
    EXPECT_EQ(session->internalPwsData->pwsSWVersion, "1.2.3");
    EXPECT_TRUE(session->isPWSConnected);
    // The announced dynamic topic is subscribed.
    EXPECT_EQ(session->dynamicPath, robotDevice->dynamicTopic());
    ASSERT_TRUE(pumpUntil([&] {
        return std::count(mqtt->subscriptions.begin(), mqtt->subscriptions.end(),
                          robotDevice->dynamicTopic()) == 1;
    }));
    settle();
    EXPECT_EQ(out->calls, 1) << "each attempt completes exactly once";

    // Starting again while connected: no new credentials, alreadyConnected,
    // the shadow path subscribed once, a new shadow request 4 s later.
    const auto tokenRequests = server->count(endpoint::kGetIotToken);
    auto again = connect();
    ASSERT_TRUE(pumpUntil([&] { return again->calls > 0; }));
    EXPECT_TRUE(again->success);
    EXPECT_EQ(server->count(endpoint::kGetIotToken), tokenRequests);
    EXPECT_EQ(std::count(mqtt->subscriptions.begin(), mqtt->subscriptions.end(),
                         session->globalPath + "/get/accepted"),
              1);
    advance(4s);
    EXPECT_TRUE(deviceGot("/shadow/get", 2));
}

TEST_F(CloudLinkTest, TheSignatureCoversTheHostFormTheHandshakeSends) {
    start(true, false);
    const std::string authority = "127.0.0.1:" + std::to_string(broker.wssPort());
    struct Row {
        QuellarionSigningHostForm form;
        std::string signedHost;
    };
    for (const Row& row : {Row{QuellarionSigningHostForm::hostWithPort, authority},
                           Row{QuellarionSigningHostForm::hostOnly, "127.0.0.1"}}) {
        SCOPED_TRACE(row.signedHost);
        auto settings = QuellarionApp::settings();
        settings.signingHostForm = row.form;
        QuellarionApp::setSettings(settings);
        const auto before = mqtt->connects.size();
        auto out = connect();
        ASSERT_TRUE(pumpUntil([&] { return out->calls > 0; }));
        ASSERT_EQ(mqtt->connects.size(), before + 1);
        const auto& configuration = manager->awsServiceManager->globalConfiguration;
        ASSERT_TRUE(configuration);
        std::optional<platform::AwsCredentials> keys;
        configuration->credentialsProvider->credentials([&](auto c, auto) { keys = c; });
        ASSERT_TRUE(pumpUntil([&] { return keys.has_value(); }));
        platform::AwsSigV4::PresignOptions o;
        o.host = row.signedHost;
        const std::string expected =
            platform::AwsSigV4("iotdevicegateway", configuration->region)
                .presignWebSocketUrl(
                    o, *keys, rt->runtime().layer<platform::DeviceCalendar>()->now(), authority);
        EXPECT_EQ(mqtt->connects.back().serverURIs.at(0), expected);
        std::optional<bool> stopped;
        manager->stopConnection([&](bool ok, auto) { stopped = ok; });
        ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }));
    }
    EXPECT_EQ(QuellarionSettings().signingHostForm, QuellarionSigningHostForm::hostWithPort);
}

TEST_F(CloudLinkTest, CredentialsFailuresEndTheAttemptWithTheirDictionaries) {
    struct Row {
        const char* name;
        bool signIn;
        std::string mu;
        std::optional<sim::ScriptedReply> reply;
        StatusDictionary expected;
    };
    const std::vector<Row> rows = {
        {"nobody signed in",
         false,
         kMotorUnit,
         std::nullopt,
         {{"-95", "StatusCode: -95 - Fail to connect to Robot - no user model"}}},
        {"another user's robot",
         true,
         "MU9999",
         std::nullopt,
         {{"-95", "StatusCode: -95 - Fail to connect to Robot - Robot not related to user"},
          {"-20", "StatusCode: -20 - Robot not related to user"}}},
        {"the server fails",
         true,
         kMotorUnit,
         sim::ScriptedReply::http(500, "down"),
         {{"-95", "StatusCode: -95 - Fail to connect to Robot - server is not responding"},
          {"-102", StatusCode(StatusCode::Case::serverNotResponding).description()}}},
        {"a record without the secret key",
         true,
         kMotorUnit,
         sim::ScriptedReply::withStatus("1", std::nullopt,
                                        R"({"Token":"t","AccessKeyId":"a","TokenExpiration":"x"})"),
         {{"-95", "StatusCode: -95 - Fail to connect to Robot - server is not responding"},
          {"-102", StatusCode(StatusCode::Case::serverNotResponding).description()}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        start(row.signIn, false);
        if (row.reply) {
            server->script(endpoint::kGetIotToken, *row.reply);
        }
        auto out = connect(row.mu);
        ASSERT_TRUE(pumpUntil([&] { return out->calls > 0; }));
        settle();
        EXPECT_EQ(out->calls, 1);
        EXPECT_FALSE(out->success);
        EXPECT_EQ(out->status, row.expected);
        EXPECT_FALSE(out->robot);
        EXPECT_EQ(states(), std::vector<std::string>{"disconnect"});
        EXPECT_TRUE(mqtt->connects.empty()) << "no connection without credentials";
        stop();
        data->events.clear();
    }
}

TEST_F(CloudLinkTest, AFailingConnectionGetsAGracePeriodThenAVerdict) {
    start(true, false);
    // Nobody listens there: every connect fails at once.
    pointCloudAt("https://127.0.0.1:" + std::to_string(broker.tcpPort() == 1 ? 2 : 1),
                 certs.caFile);
    auto out = connect();
    ASSERT_TRUE(pumpUntil([&] {
        return manager->awsServiceManager->getAWSConnectionStatus() ==
               platform::MqttClient::Status::connectionError;
    }));
    settle(100ms);
    EXPECT_TRUE(states().empty());
    advance(1500ms);
    EXPECT_EQ(states(), std::vector<std::string>{"cloudConnecting"});
    // The session retries by itself (2 s, 4 s): later errors arm nothing new.
    advance(2s);
    advance(4s);
    EXPECT_GE(mqtt->connects.size(), 2u);
    EXPECT_EQ(out->calls, 0);
    // The retry's refusal arrives from the network in real time: the verdict
    // reads the session's state, so wait until that retry has failed too.
    ASSERT_TRUE(pumpUntil([&] {
        return manager->awsServiceManager->getAWSConnectionStatus() ==
               platform::MqttClient::Status::connectionError;
    }));
    advance(2500ms);  // 10 s after the first error
    ASSERT_EQ(out->calls, 1);
    EXPECT_FALSE(out->success);
    EXPECT_EQ(out->status,
              (StatusDictionary{
                  {"-95", "StatusCode: -95 - Fail to connect to Robot - connection error"}}));
    EXPECT_EQ(states(), (std::vector<std::string>{"cloudConnecting", "connectionError"}));

    // A new attempt has its own verdict and completes once it connects.
    pointCloudAt("https://127.0.0.1:" + std::to_string(broker.wssPort()), certs.caFile);
    auto next = connect();
    ASSERT_TRUE(pumpUntil([&] { return next->calls > 0; })) << broker.log();
    EXPECT_TRUE(next->success);
    advance(10s);
    settle();
    EXPECT_EQ(next->calls, 1);
    EXPECT_EQ(out->calls, 1);
    EXPECT_EQ(states().back(), "connect");
}

TEST_F(CloudLinkTest, AnUntrustedBrokerCertificateIsRefused) {
    start(true, false);
    // A broker whose certificate comes from a CA the kit does not trust (the
    // kit trusts the REST server's).
    auto other = sim::TestCertificates::generate(dir.path(), "other-");
    ASSERT_TRUE(other);
    testing::MosquittoBroker untrusted;
    std::filesystem::create_directories(dir.path() + "/other");
    ASSERT_TRUE(
        untrusted.start(dir.path() + "/other", {other->caFile, other->certFile, other->keyFile}));
    pointCloudAt("https://127.0.0.1:" + std::to_string(untrusted.wssPort()), certs.caFile);
    auto out = connect();
    ASSERT_TRUE(pumpUntil([&] {
        return manager->awsServiceManager->getAWSConnectionStatus() ==
               platform::MqttClient::Status::connectionError;
    }));
    advance(10s);
    ASSERT_EQ(out->calls, 1);
    EXPECT_FALSE(out->success);
    EXPECT_EQ(states().back(), "connectionError");
    untrusted.stop();
}

TEST_F(CloudLinkTest, ADroppedConnectionReconnectsWithAFreshSignatureAndReportsOnlyItsState) {
    start();
    auto out = connected();
    advance(4s);
    ASSERT_TRUE(deviceGot("/shadow/get"));
    ASSERT_EQ(mqtt->connects.size(), 1u);

    // Another client with the kit's identifier takes over its session: the
    // broker drops the kit.
    auto intruder = rt->runtime().layer<platform::MqttClientFactory>()->makeClient();
    platform::MqttClient::ConnectOptions o;
    o.serverURIs = {broker.tcpUri()};
    o.clientId = mqtt->connects[0].clientId;
    bool took = false;
    intruder->connect(o, [&](auto e) { took = !e; });
    ASSERT_TRUE(pumpUntil([&] { return took; }));
    ASSERT_TRUE(pumpUntil([&] {
        return manager->awsServiceManager->getAWSConnectionStatus() !=
               platform::MqttClient::Status::connected;
    }));
    intruder->disconnect([](auto) {});
    advance(1500ms);
    EXPECT_EQ(states().back(), "cloudConnecting");
    advance(500ms);  // the 2 s reconnect
    ASSERT_TRUE(pumpUntil([&] { return states().back() == "connect"; })) << broker.log();
    ASSERT_EQ(mqtt->connects.size(), 2u);
    EXPECT_NE(mqtt->connects[1].clientId, mqtt->connects[0].clientId);
    EXPECT_NE(mqtt->connects[1].serverURIs, mqtt->connects[0].serverURIs);
    // Subscribed again, and the shadow read again 4 s later.
    advance(4s);
    EXPECT_TRUE(deviceGot("/shadow/get", 2));
    settle();
    EXPECT_EQ(out->calls, 1) << "a reconnect does not complete the attempt again";
}

TEST_F(CloudLinkTest, ExpiredCredentialsAreRenewedBeforeAReconnect) {
    start();
    connected();
    const auto before = server->count(endpoint::kGetIotToken);
    // The record said 2099: move the device clock past it, then drop the link.
    auto calendar = std::dynamic_pointer_cast<platform::FakeDeviceCalendar>(
        rt->runtime().layer<platform::DeviceCalendar>());
    ASSERT_TRUE(calendar);
    calendar->setNow(std::chrono::sys_days{std::chrono::year{2100} / 1 / 1});
    server->script(
        endpoint::kGetIotToken,
        sim::ScriptedReply::withStatus(
            "1", std::nullopt,
            R"({"Token":"renewed-session","AccessKeyId":"RENEWEDKEY","SecretAccessKey":"renewed-secret","TokenExpiration":"2100-01-02T00:00:00Z"})"));
    auto intruder = rt->runtime().layer<platform::MqttClientFactory>()->makeClient();
    platform::MqttClient::ConnectOptions o;
    o.serverURIs = {broker.tcpUri()};
    o.clientId = mqtt->connects[0].clientId;
    intruder->connect(o, [](auto) {});
    ASSERT_TRUE(pumpUntil([&] {
        return manager->awsServiceManager->getAWSConnectionStatus() !=
               platform::MqttClient::Status::connected;
    }));
    advance(2s);
    ASSERT_TRUE(pumpUntil([&] { return states().back() == "connect"; })) << broker.log();
    EXPECT_EQ(server->count(endpoint::kGetIotToken), before + 1);
    auto token = [](const std::string& url) {
        return url.substr(url.find("X-Amz-Security-Token="));
    };
    EXPECT_NE(token(mqtt->connects.back().serverURIs[0]), token(mqtt->connects[0].serverURIs[0]));
}

TEST_F(CloudLinkTest, CommandsArePublishedAndTheirAnswersReported) {
    start();
    connected();
    advance(4s);
    ASSERT_TRUE(pumpUntil([&] { return count("systemChangeData") == 1; }));

    // A shadow update that changes the live state comes back as a change.
    auto off = send(C::shutdownBrisken);
    ASSERT_TRUE(heard(off));
    EXPECT_EQ(off->status, kSuccess);
    ASSERT_TRUE(deviceGot("/shadow/update"));
    EXPECT_EQ(parseJsonValue(robotDevice->receivedOn("/shadow/update")[0].payload),
              parseJsonValue(R"({"state":{"desired":{"systemState":{"pwsState":"off"}}}})"));
    ASSERT_TRUE(pumpUntil([&] { return count("systemChangeData") == 2; }));
    EXPECT_EQ(manager->awsServiceManager->systemData->pwsState, PwsState::off);

    // The temperature request on the dynamic topic; its reading reaches the controller.
    // The request names the robot's turn-on count as the controller's session
    // reader gives it (here another value than the cloud holders' own).
    auto reader = testing::FakeSessionReader::install();
    reader->robotTurnOnCount = 77;
    data->events.clear();
    auto temperature = send(C::temperature);
    ASSERT_TRUE(heard(temperature));
    EXPECT_EQ(temperature->status, kSuccess);
    // Other messages (the prehold) may come first on the topic: wait for the request itself.
    std::optional<std::int64_t> requestCount;
    const auto temperatureRequest = [&] {
        for (const auto& message : robotDevice->receivedOn(robotDevice->dynamicTopic())) {
            const auto request = parseJsonValue(message.payload);
            const ValueMap* fields = request ? request->map() : nullptr;
            if (fields && fields->find("description") &&
                *fields->find("description") == Value("temperature")) {
                const Value* count = fields->find("rTurnOnCount");
                requestCount = count ? count->integerValue() : std::nullopt;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(pumpUntil(temperatureRequest));
    EXPECT_EQ(requestCount, 77);
    ASSERT_TRUE(pumpUntil([&] { return count("observeCommandsAcknolageWithData:1") == 1; }));
    auto reading = std::get_if<std::shared_ptr<TempAndIOWaterObject>>(&data->lastData);
    ASSERT_TRUE(reading && *reading);
    EXPECT_EQ((*reading)->temperature->doubleValue(), 27.5);

    // Statuses of what cannot go out.
    struct Row {
        const char* name;
        ApplicationCommand command;
        std::optional<CommandArguments> args;
        std::string code;
    };
    const std::vector<Row> rows = {
        {"no document for the command", C::home, std::nullopt, "-90"},
        {"lights without arguments", C::led, std::nullopt, "-90"},
        {"weekly timer without a model", C::weeklyTimerSettings, std::nullopt, "-90"},
        {"weekly timer with something else", C::weeklyTimerSettings,
         CommandArguments{std::int64_t{1}}, "-90"},
        {"weekly timer without today's slot", C::weeklyTimerSettings,
         CommandArguments{std::make_shared<WeeklyModel>(WeeklyModel::Operations{}, false, 1)},
         "-90"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = send(row.command, row.args);
        ASSERT_TRUE(heard(result));
        settle(30ms);
        EXPECT_EQ(result->calls, 1);
        EXPECT_EQ(result->command, row.command.kind());
        ASSERT_EQ(result->status.size(), 1u);
        EXPECT_EQ(result->status.begin()->first, row.code);
    }
    EXPECT_EQ(robotDevice->receivedOn("/shadow/update").size(), 1u) << "nothing else was sent";
}

TEST_F(CloudLinkTest, TheWeeklyTimerSendsTodaysSlotOnly) {
    start();
    connected();
    const int today = RobotDate::make()->weekday().value();
    auto slot = [](int day, bool enabled) {
        auto op = std::make_shared<TaskOperation>(
            CleaningModeInfoModel(CleaningModeModel::byText("floor")), RobotDate::make(day, 8, 0),
            enabled);
        op->dayIndex = day;
        return op;
    };
    struct Row {
        bool enabled;
        int triggeredBy;
        std::int64_t sent;
    };
    for (const Row row : {Row{false, 1, 4}, Row{true, 1, 1}}) {
        auto model = std::make_shared<WeeklyModel>(
            WeeklyModel::Operations{slot(today % 7 + 1, false), slot(today, row.enabled)}, false,
            row.triggeredBy);
        const auto before = robotDevice->receivedOn("/shadow/update").size();
        auto result = send(ApplicationCommand::weeklyTimerSettings(model), CommandArguments{model});
        ASSERT_TRUE(heard(result));
        EXPECT_EQ(result->status, kSuccess);
        ASSERT_TRUE(deviceGot("/shadow/update", before + 1));
        auto doc = parseJsonValue(robotDevice->receivedOn("/shadow/update").back().payload);
        ASSERT_TRUE(doc);
        const Value* weekly =
            doc->map()->find("state")->map()->find("desired")->map()->find("weeklySettings");
        ASSERT_TRUE(weekly && weekly->map());
        EXPECT_EQ(weekly->map()->find("triggeredBy")->integerValue(), row.sent);
        // One day section: today's.
        int days = 0;
        for (const auto& [key, value] : *weekly->map()) {
            days += value.map() ? 1 : 0;
        }
        EXPECT_EQ(days, 1) << doc->json();
    }
}

TEST_F(CloudLinkTest, AHeldTemperatureWaitsForTheDynamicTopicAndFailsAtTheEnd) {
    sim::CloudRobotSimulator::Config config;
    config.announceDynamicTopic = false;
    start(true, true, config);
    connected();
    // Not yet known: held, nothing published on an empty topic.
    auto held = send(C::temperature);
    settle();
    EXPECT_EQ(held->calls, 0);
    EXPECT_EQ(manager->awsServiceManager->pendingCommands.size(), 1u);
    // Other dynamic-topic commands are refused meanwhile, never sent on "".
    auto drive = send(ApplicationCommand::joystick(JoystickDirection::forward, SpeedLevel::slow),
                      CommandArguments{JoystickDirection::forward, SpeedLevel::slow});
    ASSERT_TRUE(heard(drive));
    EXPECT_EQ(drive->status.begin()->first, "-101");
    for (const auto& p : mqtt->publishes) {
        EXPECT_FALSE(p.topic.empty());
    }
    // The robot announces its topic; the answer that carries it sends the held request.
    robotDevice->reportChange(
        ValueMap{{"dynamicTopics", Value(ValueList{Value(robotDevice->dynamicTopic())})},
                 {"systemState", Value(ValueMap{{"pwsState", Value("off")}})}});
    ASSERT_TRUE(heard(held));
    EXPECT_EQ(held->status, kSuccess);
    ASSERT_TRUE(deviceGot(robotDevice->dynamicTopic()));

    // Held again (a prehold is pending): the prehold goes out first.
    manager->awsServiceManager->preholdNeedToBeSet = true;
    auto second = send(C::temperature);
    ASSERT_EQ(manager->awsServiceManager->pendingCommands.size(), 2u);
    EXPECT_EQ(manager->awsServiceManager->pendingCommands.front().appCommand.kind(),
              C::setInWatParams);
    // The end of the session fails what is still held, once.
    std::optional<bool> stopped;
    manager->stopConnection([&](bool ok, auto) { stopped = ok; });
    ASSERT_TRUE(heard(second));
    EXPECT_EQ(second->status.begin()->first, "-101");
    ASSERT_TRUE(pumpUntil([&] { return stopped.has_value(); }));
    EXPECT_TRUE(*stopped);
    EXPECT_EQ(states().back(), "disconnect");
    settle();
    EXPECT_EQ(second->calls, 1);
}

TEST_F(CloudLinkTest, AHeldCommandWaitsABoundedTime) {
    sim::CloudRobotSimulator::Config config;
    config.announceDynamicTopic = false;
    start(true, true, config);
    connected();
    auto held = send(C::temperature);
    advance(std::chrono::duration_cast<std::chrono::milliseconds>(
                detail::CloudSettings::current().pendingCommandTimeout) -
            1s);
    EXPECT_EQ(held->calls, 0);
    advance(10s);
    ASSERT_TRUE(heard(held));
    EXPECT_EQ(held->status.begin()->first, "-101");
    EXPECT_TRUE(manager->awsServiceManager->pendingCommands.empty());
}

TEST_F(CloudLinkTest, DisconnectionCompletesOnceAndReportsDisconnect) {
    start();
    // Without a session at all it still completes.
    std::vector<bool> results;
    manager->stopConnection([&](bool ok, auto) { results.push_back(ok); });
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 1; }));

    connected();
    auto pending = connect();  // the same session: alreadyConnected
    ASSERT_TRUE(pumpUntil([&] { return pending->calls > 0; }));
    manager->stopConnection([&](bool ok, auto) { results.push_back(ok); });
    ASSERT_TRUE(pumpUntil([&] { return results.size() == 2; }));
    settle();
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(manager->connectionStatus(), RobotConnectionStatus::disconnect);
    EXPECT_EQ(states().back(), "disconnect");
    EXPECT_FALSE(manager->awsServiceManager->hasClient());
    // A publish now: no client.
    auto result = send(C::led, CommandArguments{LedModel("1", 5, true)});
    ASSERT_TRUE(heard(result));
    EXPECT_EQ(result->status.begin()->first, "-147");
    // An attempt still waiting when the session ends completes too.
    auto waiting = connect();
    std::optional<bool> stopped;
    manager->stopConnection([&](bool ok, auto) { stopped = ok; });
    ASSERT_TRUE(pumpUntil([&] { return waiting->calls > 0 && stopped; }));
    settle(500ms);
    EXPECT_EQ(waiting->calls, 1);
    EXPECT_FALSE(waiting->success);
}

TEST_F(CloudLinkTest, ADisconnectionUnsubscribesEveryTopicInOrderThenSaysGoodbye) {
    start();
    // The goodbye used to go out before the last unsubscriptions in most
    // runs: repeated, each round a session of its own.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        connected();
        advance(4s);  // the shadow read announces the dynamic topic
        const std::string id = mqtt->connects.back().clientId;
        ASSERT_TRUE(pumpUntil([&] {
            const auto lines = brokerLines();
            return std::count(lines.begin(), lines.end(), "Sending SUBACK to " + id) == 4;
        })) << broker.log();
        const std::string path = manager->awsServiceManager->globalPath;
        ASSERT_EQ(manager->awsServiceManager->dynamicPath, robotDevice->dynamicTopic());

        std::vector<bool> results;
        manager->stopConnection([&](bool ok, auto) { results.push_back(ok); });
        ASSERT_TRUE(pumpUntil([&] { return !results.empty(); }));
        // The broker notes the end of the session as it handles it.
        EXPECT_TRUE(pumpUntil([&] {
            return brokerLogged("Client " + id + " disconnected.") ||
                   brokerLogged("Client " + id + " closed its connection.");
        })) << broker.log();
        EXPECT_TRUE(brokerLogged("Received DISCONNECT from " + id)) << broker.log();
        EXPECT_FALSE(brokerLogged("Client " + id + " closed its connection."));
        EXPECT_EQ(unsubscribedBy(id),
                  (std::vector<std::string>{path + "/get/rejected", path + "/update/accepted",
                                            path + "/get/accepted", robotDevice->dynamicTopic()}));
        settle(50ms);
        EXPECT_EQ(results, std::vector<bool>{true});
        EXPECT_FALSE(manager->awsServiceManager->hasClient());
    }
}

TEST_F(CloudLinkTest, ASilentBrokerFailsTheCommandOnceAndTheSessionReconnects) {
    start();
    // The acknowledgement bound and the keep-alive run on the wall clock, as
    // the MQTT library's own timers do: short ones here, and generous waits.
    auto settings = QuellarionApp::settings();
    settings.cloudKeepAlive = 1s;
    settings.cloudAcknowledgementTimeout = 1000ms;
    QuellarionApp::setSettings(settings);
    auto out = connected();
    advance(4s);
    ASSERT_TRUE(pumpUntil([&] { return count("systemChangeData") == 1; }));
    auto session = manager->awsServiceManager;

    // The broker keeps the connection open and answers nothing.
    broker.suspend();
    auto off = send(C::shutdownBrisken);
    ASSERT_TRUE(pumpUntil([&] { return off->calls > 0; }, 30000ms));
    EXPECT_EQ(off->command, C::shutdownBrisken);
    EXPECT_EQ(off->status,
              (StatusDictionary{{"-101", "StatusCode: -101 - command via aws failed"}}));
    // The dead link is noticed; nothing more is owed to the command.
    ASSERT_TRUE(pumpUntil(
        [&] {
            return session->getAWSConnectionStatus() != platform::MqttClient::Status::connected;
        },
        30000ms));
    EXPECT_EQ(session->getAWSConnectionStatus(), platform::MqttClient::Status::connectionError);

    // Reconnected as after a drop, once the broker answers again.
    broker.resume();
    advance(1500ms);
    EXPECT_EQ(states().back(), "cloudConnecting");
    advance(500ms);
    ASSERT_TRUE(pumpUntil([&] { return states().back() == "connect"; }, 30000ms)) << broker.log();
    EXPECT_EQ(mqtt->connects.size(), 2u);
    auto on = send(C::startUpBrisken);
    ASSERT_TRUE(heard(on));
    EXPECT_EQ(on->status, kSuccess);
    advance(4s);
    ASSERT_TRUE(deviceGot("/shadow/get", 2));
    settle();
    EXPECT_EQ(off->calls, 1);
    EXPECT_EQ(on->calls, 1);
    EXPECT_EQ(out->calls, 1);
}

TEST_F(CloudLinkTest, LargeMessagesBackToBackHoldACommandUpOnceAndTheSessionGoesOn) {
    start();
    auto settings = QuellarionApp::settings();
    settings.cloudAcknowledgementTimeout = 2000ms;  // real time, as the MQTT library's
    QuellarionApp::setSettings(settings);
    connected();
    advance(4s);
    ASSERT_TRUE(pumpUntil([&] { return count("systemChangeData") == 1; }));
    auto session = manager->awsServiceManager;

    // Four documents of the service's largest size back to back, below the
    // kit's bound: read. The test broker's WebSocket listener sends a client
    // only about 40 KB a second, so they hold up for seconds whatever follows
    // them, a command's acknowledgement too: the command fails at the bound,
    // once, instead of waiting without end. The link is slow, not dead.
    for (char fill : {'a', 'b', 'c'}) {
        robotDevice->reportChange(ValueMap{{"padding", Value(std::string(128 * 1024, fill))}});
    }
    robotDevice->reportChange(
        ValueMap{{"systemState", Value(systemStateWith("robotState", "mapping"))},
                 {"padding", Value(std::string(128 * 1024, 'd'))}});
    auto held = send(C::shutdownBrisken);
    ASSERT_TRUE(pumpUntil([&] { return held->calls > 0; }, 30000ms));
    EXPECT_EQ(held->status,
              (StatusDictionary{{"-101", "StatusCode: -101 - command via aws failed"}}));
    // All four arrive, then the command's own reply.
    ASSERT_TRUE(pumpUntil([&] { return count("systemChangeData") == 3; }, 60000ms));
    EXPECT_EQ(session->systemData->pwsState, PwsState::off);
    EXPECT_EQ(session->getAWSConnectionStatus(), platform::MqttClient::Status::connected);
    // The next command goes through at once.
    auto on = send(C::startUpBrisken);
    ASSERT_TRUE(heard(on));
    EXPECT_EQ(on->status, kSuccess);
    settle();
    EXPECT_EQ(held->calls, 1);
    EXPECT_EQ(mqtt->connects.size(), 1u) << "no reconnect was needed";
}

TEST_F(CloudLinkTest, AMessageAboveTheBoundIsDroppedUnreadWithALogLine) {
    EXPECT_GT(QuellarionSettings().cloudMaxMessageSize, 128u * 1024u)
        << "the default bound lies above the service's own";
    start();
    // A smaller bound than the default, read at the connect: the test
    // broker's WebSocket listener is slow with large messages.
    auto settings = QuellarionApp::settings();
    settings.cloudMaxMessageSize = 16 * 1024;
    QuellarionApp::setSettings(settings);
    connected();
    advance(4s);
    ASSERT_TRUE(pumpUntil([&] { return count("systemChangeData") == 1; }));
    auto session = manager->awsServiceManager;

    // Above the bound: not read at all, whatever it says.
    rt->systemLog().clear();
    robotDevice->reportChange(ValueMap{{"systemState", Value(systemStateWith("pwsState", "off"))},
                                       {"padding", Value(std::string(16 * 1024, 'e'))}});
    // One that fits, behind it, is read: the first was dropped by then.
    robotDevice->reportChange(
        ValueMap{{"systemState", Value(systemStateWith("robotState", "mapping"))},
                 {"padding", Value(std::string(15 * 1024, 'f'))}});
    ASSERT_TRUE(pumpUntil([&] { return count("systemChangeData") == 2; }, 30000ms));
    EXPECT_EQ(session->systemData->robotState, RobotState::mapping);
    EXPECT_EQ(session->systemData->pwsState, PwsState::on);
    const auto lines = rt->systemLog().lines();
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const auto& line) {
                      return line.text.find("AWS message dropped unread") != std::string::npos &&
                             line.text.find("more than the bound of 16384") != std::string::npos;
                  }),
              1);
}

TEST_F(CloudLinkTest, NoSecretReachesALogLine) {
    start();
    connected();
    advance(4s);
    ASSERT_TRUE(deviceGot("/shadow/get"));
    settle();
    for (const auto& line : rt->systemLog().lines()) {
        for (const char* secret :
             {"sim-secret", "SIMACCESSKEY", "sim-iot-session", "X-Amz-", "MU4242", "wss://"}) {
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
        }
    }
}

}  // namespace
}  // namespace quellarion
