// The robot controller over the cloud, end to end on real peers: the kit wired
// as a host gets it, the user signed in on the maker-server simulator, the
// transport choice the cloud, the robot simulator's cloud side on a local
// mosquitto broker. Connect, receive the robot's state, send a command, see it
// acknowledged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ble/QuellarionBLEManager.h"
#include "cloud/QuellarionAWSManager.h"
#include "integration/SimulatedServerKit.h"
#include "model/session/TransportChoice.h"
#include "platform/HttpClient.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionLoginManager.h"
#include "quellarion/QuellarionRobotController.h"
#include "robot/CloudRobotSimulator.h"
#include "robot/RobotSimulator.h"
#include "sdk/KitWiring.h"
#include "support/MosquittoBroker.h"
#include "support/Pump.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

class Host final : public QuellarionRobotControllerProtocol {
  public:
    void connectivityType(const std::string& type) override {
        events.push_back("connectivityType:" + type);
    }
    void connectionStatus(RobotConnectionStatus status) override {
        events.push_back("connectionStatus:" + rawValue(status));
    }
    void observeSystemState(const ValueMap& state) override {
        events.push_back("observeSystemState");
        lastState = state;
    }
    void observeCommandsAcknolage(AppCommand, const std::optional<Value>&,
                                  const StatusDictionary& status) override {
        events.push_back("ack:" + status.begin()->first);
    }
    bool saw(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    std::vector<std::string> events;
    ValueMap lastState;
};

// The robot simulator's names: its power supply advertises the motor unit.
constexpr const char* kMotorUnit = "K7351PVN";
constexpr const char* kSerial = "T4460MXK21";

class CloudControllerSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(testing::MosquittoBroker::program().empty());
        previousBuilder = platform::Runtime::setBuilder(&installKitLayers);
        server = testing::startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        account = testing::addAccount(*server, "ann@example.com", "pw");
        testing::addOwnedRobot(*server, kSerial, kMotorUnit, account.email);
        ASSERT_TRUE(broker.start(dir.path(), {certs.caFile, certs.certFile, certs.keyFile}));

        rt = std::make_unique<testing::ScopedRuntime>();
        testing::configureKitAgainst(*rt, dir, *server, certs);
        auto settings = QuellarionApp::settings();
        settings.test.cloudEndpoint = "https://127.0.0.1:" + std::to_string(broker.wssPort());
        settings.caFile = certs.caFile;
        QuellarionApp::setSettings(settings);

        int calls = 0;
        QuellarionLoginManager::login(account.email, account.password,
                                      [&](const StatusDictionary&, const Value&) { ++calls; });
        ASSERT_TRUE(pumpUntil([&] { return calls > 0; }));
        // The robot selected earlier (as a Bluetooth connection stores it), the
        // cloud as the transport.
        auto details = std::make_shared<RobotServerModel>(ValueMap{
            {RobotServerModel::rawValue(RobotServerModel::Keys::serialNumber), Value(kSerial)},
            {RobotServerModel::rawValue(RobotServerModel::Keys::motorUnit), Value(kMotorUnit)}});
        QuellarionBLEManager::shared()->saveToLocalSelectedRobotModel(
            BLEScannedRobotModel(kMotorUnit, details, StatusCode(StatusCode::Case::Success)));
        TransportChoice::current()->setConectivityType(GetParamChoice());
        rt->drain();

        sim::CloudRobotSimulator::Config config;
        config.brokerUri = broker.tcpUri();
        config.motorUnit = kMotorUnit;
        device = sim::CloudRobotSimulator::create(config);
        std::optional<bool> ready;
        device->start([&](bool ok) { ready = ok; });
        ASSERT_TRUE(pumpUntil([&] { return ready.has_value(); }));
        ASSERT_TRUE(*ready);
        QuellarionRobotController::shared().setDelegate(host);
    }
    void TearDown() override {
        if (device) {
            device->stop();
        }
        if (rt) {
            rt->drain();
        }
        device.reset();
        rt.reset();
        broker.stop();
        if (server) {
            server->stop();
        }
        platform::Runtime::setBuilder(previousBuilder);
    }
    virtual ConectivityType GetParamChoice() const { return ConectivityType::wifi; }
    // Moves the manual clock in small steps while real-time work (the server,
    // the broker) goes on, until done() holds; false after ~20 s.
    bool until(const std::function<bool()>& done) {
        for (int i = 0; i < 200; ++i) {
            if (done()) {
                return true;
            }
            rt->advance(100ms);
            pumpUntil(done, 100ms);
        }
        return done();
    }
    void advance(std::chrono::milliseconds d) {
        pumpUntil([] { return false; }, 50ms);
        rt->advance(d);
        pumpUntil([] { return false; }, 50ms);
    }

    platform::Runtime::Builder previousBuilder = nullptr;
    testing::TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<sim::MakerServerSimulator> server;
    sim::SimAccount account;
    testing::MosquittoBroker broker;
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::shared_ptr<sim::CloudRobotSimulator> device;
    std::shared_ptr<Host> host = std::make_shared<Host>();
};

TEST_F(CloudControllerSystemTest, ConnectReceiveTheStateSendACommandSeeItAcknowledged) {
    int calls = 0;
    bool success = false;
    std::optional<StatusDictionary> status;
    QuellarionRobotController::shared().connectToRobot(
        std::nullopt, [&](bool ok, const std::optional<StatusDictionary>& s, const auto&) {
            ++calls;
            success = ok;
            status = s;
        });
    ASSERT_TRUE(pumpUntil([&] { return calls > 0; })) << broker.log();
    EXPECT_TRUE(success);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->count("1")) << status->begin()->first;
    EXPECT_TRUE(host->saw("connectionStatus:connect"));
    EXPECT_EQ(QuellarionRobotController::shared().getConnectionStatus(),
              RobotConnectionStatus::connect);

    // The status burst and the shadow read 4 s later bring the robot's state.
    advance(4s);
    ASSERT_TRUE(pumpUntil([&] { return host->saw("observeSystemState"); })) << broker.log();
    ASSERT_TRUE(pumpUntil([&] { return !device->receivedOn("/shadow/get").empty(); }));

    // A command: handed over, then the robot's accepted update is reported.
    std::optional<StatusDictionary> handed;
    const auto before = host->events.size();
    QuellarionRobotController::shared().sendCommand(
        AppCommand::shutdownCleaner, std::nullopt,
        [&](const std::optional<StatusDictionary>& s) { handed = s; });
    ASSERT_TRUE(pumpUntil([&] { return handed.has_value(); }));
    ASSERT_TRUE(handed->count("1")) << handed->begin()->first << " " << handed->begin()->second;
    ASSERT_TRUE(pumpUntil([&] { return !device->receivedOn("/shadow/update").empty(); }));
    ASSERT_TRUE(pumpUntil([&] {
        return std::count(host->events.begin() + static_cast<long>(before), host->events.end(),
                          "observeSystemState") > 0;
    }));
    const Value* pws = host->lastState.find("pwsState");
    ASSERT_TRUE(pws && pws->text()) << Value(host->lastState).json();
    EXPECT_EQ(*pws->text(), "off");
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(calls, 1) << "the connect completion ran once";
}

class BleToCloudSystemTest : public CloudControllerSystemTest {
  protected:
    ConectivityType GetParamChoice() const override { return ConectivityType::ble; }
};

TEST_F(BleToCloudSystemTest, APowerSupplyOnlineMovesTheSessionToTheCloud) {
    // On the pool's Wi-Fi, the cloud not reachable yet.
    sim::SimulatedRobotState state;
    state.joinedNetwork = "PoolNet";
    auto robot = sim::RobotSimulator::create(rt->radio(), {}, state);
    int calls = 0;
    bool success = false;
    QuellarionRobotController::shared().connectToRobot(
        robot->identifier(), [&](bool ok, const std::optional<StatusDictionary>&, const auto&) {
            ++calls;
            success = ok;
        });
    ASSERT_TRUE(until([&] { return calls > 0; }));
    EXPECT_TRUE(success);
    ASSERT_TRUE(until([&] { return host->saw("observeSystemState"); }));
    EXPECT_EQ(server->count(sim::endpoint::kGetIotToken), 0u);
    // The power supply reports that it reaches the cloud: the kit moves there itself.
    robot->setCloudReachable(true);
    ASSERT_TRUE(until([&] {
        return QuellarionAWSManager::shared()->connectionStatus() == RobotConnectionStatus::connect;
    })) << "token requests "
        << server->count(sim::endpoint::kGetIotToken) << ", choice "
        << rawValue(TransportChoice::current()->conectivityType()) << ", cloud "
        << rawValue(QuellarionAWSManager::shared()->connectionStatus()) << ", events " << [&] {
               std::string all;
               for (const auto& e : host->events) {
                   all += e + " ";
               }
               return all;
           }();
    ASSERT_TRUE(until(
        [&] { return TransportChoice::current()->conectivityType() == ConectivityType::wifi; }));
    EXPECT_TRUE(host->saw("connectivityType:wifi"));
    EXPECT_EQ(QuellarionRobotController::shared().getConnectionStatus(),
              RobotConnectionStatus::connect);
    // A command now goes over the cloud.
    std::optional<StatusDictionary> handed;
    QuellarionRobotController::shared().sendCommand(
        AppCommand::startUpCleaner, std::nullopt,
        [&](const std::optional<StatusDictionary>& s) { handed = s; });
    ASSERT_TRUE(until([&] { return handed.has_value(); }));
    EXPECT_TRUE(handed->count("1"));
    ASSERT_TRUE(until([&] { return !device->receivedOn("/shadow/update").empty(); }));
    pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quellarion
