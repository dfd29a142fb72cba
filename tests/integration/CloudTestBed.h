#pragma once

// The cloud link against real peers on 127.0.0.1: the maker-server simulator
// over HTTPS for the IoT credentials, a mosquitto broker (TLS WebSocket for the
// kit, plain TCP for the simulated robot) and the robot simulator's cloud side
// on it. One test CA for both servers.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "account/AccountControllerLink.h"
#include "account/LoginManagerInternal.h"
#include "account/RobotServerModel.h"
#include "cloud/AwsServiceManager.h"
#include "cloud/QuellarionAWSManager.h"
#include "integration/SimulatedServerKit.h"
#include "model/holders/BLEScannedRobotModel.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "platform/AwsServiceConfiguration.h"
#include "platform/HttpClient.h"
#include "platform/MqttClientFactory.h"
#include "platform/linux/PahoMqttClient.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionLoginManager.h"
#include "robot/CloudRobotSimulator.h"
#include "support/FakeControllerLink.h"
#include "support/MosquittoBroker.h"
#include "support/Pump.h"
#include "support/RecordingDataProtocol.h"
#include "unit/account/AccountTestSupport.h"

namespace quellarion::testing {

// The controller's account side with one selected robot.
class CloudAccountLink final : public AccountControllerLink {
  public:
    std::shared_ptr<RobotServerModel> selectedRobotServerModel() override { return robot; }
    std::shared_ptr<RobotServerModel> robot;
};

// Makes real clients and keeps the options of every connect (presigned URL,
// client identifier), so a test can see that each connect is signed afresh.
class RecordingMqttFactory final : public platform::MqttClientFactory {
  public:
    class Client final : public platform::MqttClient {
      public:
        Client(std::shared_ptr<platform::MqttClient> inner, RecordingMqttFactory& owner)
            : m_inner(std::move(inner)), m_owner(owner) {}
        void setMessageHandler(MessageHandler h) override { m_inner->setMessageHandler(h); }
        void setConnectionLostHandler(ConnectionLostHandler h) override {
            m_inner->setConnectionLostHandler(h);
        }
        void connect(ConnectOptions o, Completion c) override {
            m_isKit = !o.serverURIs.empty() && o.serverURIs[0].rfind("wss://", 0) == 0;
            if (m_isKit) {
                m_owner.connects.push_back(o);  // the kit's, not the simulated robot's
            }
            m_inner->connect(std::move(o), std::move(c));
        }
        void subscribe(const std::string& t, int q, Completion c) override {
            if (m_isKit) {
                m_owner.subscriptions.push_back(t);
            }
            m_inner->subscribe(t, q, std::move(c));
        }
        void unsubscribe(const std::string& t, Completion c) override {
            m_inner->unsubscribe(t, std::move(c));
        }
        void publish(const std::string& t, const std::string& p, int q, Completion c) override {
            m_owner.publishes.push_back({t, p});
            m_inner->publish(t, p, q, std::move(c));
        }
        void disconnect(Completion c) override { m_inner->disconnect(std::move(c)); }
        Status status() const override { return m_inner->status(); }

      private:
        std::shared_ptr<platform::MqttClient> m_inner;
        RecordingMqttFactory& m_owner;
        bool m_isKit = false;
    };

    explicit RecordingMqttFactory(std::shared_ptr<platform::MqttClientFactory> real)
        : m_real(std::move(real)) {}
    std::shared_ptr<platform::MqttClient> makeClient() override {
        return std::make_shared<Client>(m_real->makeClient(), *this);
    }

    struct Published {
        std::string topic;
        std::string payload;
    };
    std::vector<platform::MqttClient::ConnectOptions> connects;
    std::vector<std::string> subscriptions;
    std::vector<Published> publishes;

  private:
    std::shared_ptr<platform::MqttClientFactory> m_real;
};

// What one connect completion received.
struct ConnectOutcome {
    int calls = 0;
    bool success = false;
    std::optional<StatusDictionary> status;
    std::shared_ptr<BLEScannedRobotModel> robot;
};

class CloudTestBed {
  public:
    static constexpr const char* kMotorUnit = "MU4242";
    static constexpr const char* kSerial = "ABC123";

    // Everything up, the user signed in unless told otherwise, the robot
    // simulator on the broker (unless `device` is false).
    void start(bool signIn = true, bool device = true,
               sim::CloudRobotSimulator::Config deviceConfig = {}) {
        ASSERT_FALSE(MosquittoBroker::program().empty())
            << "mosquitto is not installed: run scripts/install-deps.sh";
        server = startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        sim::SimAccount a;
        a.email = "ann@example.com";
        a.password = "pw";
        a.id = "user-42";
        account = server->addAccount(a);
        testing::addOwnedRobot(*server, kSerial, kMotorUnit, a.email);
        testing::addOwnedRobot(*server, "XYZ999", "MU9999", "someone@example.com");
        MosquittoBroker::Options brokerOptions{certs.caFile, certs.certFile, certs.keyFile};
        brokerOptions.logEverything = true;  // what reached it: brokerLogged(), unsubscribedBy()
        ASSERT_TRUE(broker.start(dir.path(), brokerOptions)) << broker.log();

        rt = std::make_unique<ScopedRuntime>();
        rt->runtime().setLayer<platform::SecureStore>(std::make_shared<MemorySecureStore>());
        accountLink = std::make_shared<CloudAccountLink>();
        accountLink->robot = std::make_shared<RobotServerModel>(
            ValueMap{{RobotServerModel::rawValue(RobotServerModel::Keys::serialNumber),
                      Value(std::string(kSerial))},
                     {RobotServerModel::rawValue(RobotServerModel::Keys::motorUnit),
                      Value(std::string(kMotorUnit))}});
        rt->runtime().setLayer<AccountControllerLink>(accountLink);
        controller = rt->install<FakeControllerLink>();
        mqtt = std::make_shared<RecordingMqttFactory>(
            rt->runtime().layer<platform::MqttClientFactory>());
        rt->runtime().setLayer<platform::MqttClientFactory>(mqtt);
        configureKitAgainst(*rt, dir, *server, certs);
        pointCloudAt("https://127.0.0.1:" + std::to_string(broker.wssPort()), certs.caFile);
        QuellarionApp::setIsDebugEnabled(true);  // so that any secret in a log line would show

        if (signIn) {
            ASSERT_TRUE(logInAs(account));
        }
        manager = QuellarionAWSManager::shared();
        manager->dataDelegate = data;
        if (device) {
            deviceConfig.brokerUri = broker.tcpUri();
            deviceConfig.motorUnit = kMotorUnit;
            robotDevice = sim::CloudRobotSimulator::create(deviceConfig);
            std::optional<bool> ready;
            robotDevice->start([&](bool ok) { ready = ok; });
            ASSERT_TRUE(pumpUntil([&] { return ready.has_value(); }));
            ASSERT_TRUE(*ready) << broker.log();
        }
    }

    void stop() {
        if (robotDevice) {
            robotDevice->stop();
        }
        if (rt) {
            rt->drain();
        }
        robotDevice.reset();
        manager.reset();
        rt.reset();
        broker.stop();
        if (server) {
            server->stop();
        }
    }

    static void pointCloudAt(const std::string& endpoint, const std::string& caFile) {
        auto settings = QuellarionApp::settings();
        settings.test.cloudEndpoint = endpoint;
        settings.caFile = caFile;
        QuellarionApp::setSettings(settings);
    }

    // Starts an attempt; the outcome fills in when its completion runs.
    std::shared_ptr<ConnectOutcome> connect(
        std::optional<std::string> mu = std::string(kMotorUnit)) {
        auto out = std::make_shared<ConnectOutcome>();
        manager->startConnectionProcess(mu, [out](bool ok, auto status, auto robot) {
            ++out->calls;
            out->success = ok;
            out->status = status;
            out->robot = robot;
        });
        EXPECT_EQ(out->calls, 0) << "never inside the caller's stack";
        return out;
    }
    // Connects and waits for the first outcome.
    std::shared_ptr<ConnectOutcome> connected() {
        auto out = connect();
        EXPECT_TRUE(pumpUntil([&] { return out->calls > 0; })) << broker.log();
        EXPECT_TRUE(out->success);
        return out;
    }
    // Moves the manual clock (only while nothing asked of the server, the
    // broker or the robot is unanswered), then lets what the move started on
    // the real peers come back.
    void advance(std::chrono::milliseconds d) {
        rt->advance(d);
        rt->settlePeers();
    }
    static void settle(std::chrono::milliseconds d = std::chrono::milliseconds(150)) {
        pumpUntil([] { return false; }, d);
    }
    // The connect reports the data delegate has seen.
    std::vector<std::string> states() const {
        std::vector<std::string> out;
        for (const auto& e : data->events) {
            if (e.rfind("connectionStatusChange:", 0) == 0) {
                out.push_back(e.substr(std::string("connectionStatusChange:").size()));
            }
        }
        return out;
    }
    // The broker's log lines without their time stamps.
    std::vector<std::string> brokerLines() const {
        std::vector<std::string> lines;
        std::istringstream in(broker.log());
        for (std::string line; std::getline(in, line);) {
            const auto colon = line.find(": ");
            lines.push_back(colon == std::string::npos ? line : line.substr(colon + 2));
        }
        return lines;
    }
    bool brokerLogged(const std::string& line) const {
        const auto lines = brokerLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // The topics the broker saw `clientId` unsubscribe, in the order it saw them.
    std::vector<std::string> unsubscribedBy(const std::string& clientId) const {
        std::vector<std::string> topics;
        const auto lines = brokerLines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != "Received UNSUBSCRIBE from " + clientId) {
                continue;
            }
            for (std::size_t j = i + 1; j < lines.size() && lines[j].rfind('\t', 0) == 0; ++j) {
                topics.push_back(lines[j].substr(1));
            }
        }
        return topics;
    }
    // Waits until the robot got a message on a topic ending with `suffix`.
    bool deviceGot(const std::string& suffix, std::size_t count = 1) {
        return pumpUntil([&] { return robotDevice->receivedOn(suffix).size() >= count; },
                         std::chrono::milliseconds(5000));
    }

    TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<sim::MakerServerSimulator> server;
    sim::SimAccount account;
    MosquittoBroker broker;
    std::unique_ptr<ScopedRuntime> rt;
    std::shared_ptr<CloudAccountLink> accountLink;
    std::shared_ptr<FakeControllerLink> controller;
    std::shared_ptr<RecordingMqttFactory> mqtt;
    std::shared_ptr<RecordingDataProtocol> data = std::make_shared<RecordingDataProtocol>();
    std::shared_ptr<QuellarionAWSManager> manager;
    std::shared_ptr<sim::CloudRobotSimulator> robotDevice;
};

}  // namespace quellarion::testing
