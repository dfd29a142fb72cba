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
#include "support/ThrowingHost.h"
#include "system/ControllerTestBed.h"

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
    void observeCommandsAcknolage(AppCommand command, const std::optional<Value>&,
                                  const StatusDictionary& status) override {
        events.push_back(ackOf(command, status.begin()->first));
    }
    void robotInternalDataIsReady() override { events.push_back("internalDataIsReady"); }
    static std::string ackOf(AppCommand command, const std::string& code = "1") {
        return "ack:" + std::to_string(static_cast<int>(command)) + ":" + code;
    }
    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }
    std::vector<std::string> acks() const {
        std::vector<std::string> out;
        for (const auto& e : events) {
            if (e.rfind("ack:", 0) == 0) {
                out.push_back(e);
            }
        }
        return out;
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
        sim::SimRobot robot;
        robot.serialNumber = kSerial;
        robot.motorUnit = kMotorUnit;
        robot.ownerEmail = account.email;
        // Two cleaning modes, the delayed start, the temperature and the history.
        robot.featuresJson = testing::kFeaturesJson;
        server->addRobot(robot);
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
    // Connects over the cloud and waits for the completion (true on success).
    bool connect() {
        int calls = 0;
        bool success = false;
        QuellarionRobotController::shared().connectToRobot(
            std::nullopt, [&](bool ok, const std::optional<StatusDictionary>&, const auto&) {
                ++calls;
                success = ok;
            });
        return pumpUntil([&] { return calls > 0; }) && success && calls == 1;
    }
    // The temperature reads the power supply received on its dynamic topic.
    std::size_t readsReceived() const {
        std::size_t n = 0;
        for (const auto& r : device->receivedOn("/dynamic")) {
            n += r.payload.find(R"("pwsRequest")") != std::string::npos &&
                         r.payload.find(R"("temperature")") != std::string::npos
                     ? 1
                     : 0;
        }
        return n;
    }
    // Sends a host command; true when it was handed over ("1"), once.
    bool handOver(AppCommand command, std::optional<ValueList> args = std::nullopt) {
        // Shared with the callback: a late status never writes to a gone frame.
        auto statuses = std::make_shared<std::vector<StatusDictionary>>();
        QuellarionRobotController::shared().sendCommand(
            command, std::move(args), [statuses](const std::optional<StatusDictionary>& s) {
                statuses->push_back(s.value_or(StatusDictionary{}));
            });
        // The broker's acknowledgement comes in real time: the manual clock stays.
        if (!pumpUntil([&] { return !statuses->empty(); }, 20s)) {
            return false;
        }
        pumpUntil([] { return false; }, 50ms);
        return statuses->size() == 1 && (*statuses)[0].count("1") == 1;
    }
    // The running cleaning mode of the host's latest state ("" when none).
    std::string stateMode() const {
        const Value* mode = host->lastState.find("cleaningMode");
        return mode && mode->map() && !mode->map()->empty() ? mode->map()->begin()->first : "";
    }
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

// Each command once on a settled session: the host hears the acknowledgements
// its answers give, once each. Over the cloud only the water temperature (the
// dynamic-topic answer) and the in-water settings (the shadow's "inwat") are
// acknowledged; a mode, a delayed start or a stop is answered by the shadow's
// new state or settings. Reads held until the dynamic topic is known are
// answered once each too.
TEST_F(CloudControllerSystemTest, EachCommandIsAcknowledgedOnceAsItsAnswerGives) {
    ASSERT_TRUE(connect());
    // A read before the shadow named the dynamic topic: held with the status
    // burst's own, each published (its status then) and acknowledged once.
    std::vector<StatusDictionary> held;
    QuellarionRobotController::shared().sendCommand(
        AppCommand::temperature, std::nullopt, [&](const std::optional<StatusDictionary>& s) {
            held.push_back(s.value_or(StatusDictionary{}));
        });
    advance(4s);
    ASSERT_TRUE(until([&] { return !held.empty(); }));
    ASSERT_TRUE(until([&] {
        return readsReceived() >= 2 &&
               host->count(Host::ackOf(AppCommand::temperature)) >= readsReceived();
    })) << readsReceived();
    pumpUntil([] { return false; }, 300ms);
    EXPECT_EQ(host->count(Host::ackOf(AppCommand::temperature)), readsReceived());
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].count("1"), 1u);

    ValueMap delay;
    delay.set("delayTime", Value(std::int64_t{60}));
    delay.set("isEnabled", Value(true));
    delay.set("mode", Value("floor"));
    ValueMap inWater;
    inWater.set("preHoldTime", Value(std::int64_t{100}));
    inWater.set("periodicInterval", Value(std::int64_t{30}));
    const auto delayKept = [] {
        const ValueMap internal = QuellarionRobotController::shared().getRobotInternalData();
        const Value* pws = internal.find("PWSInternalParameters");
        return pws && pws->map() && pws->map()->find("delayModel");
    };
    struct Row {
        const char* label;
        AppCommand command;
        std::optional<ValueList> args;
        const char* topic;  // where the request goes
        std::vector<std::string> acks;
        std::function<bool()> answered;
    };
    const std::vector<Row> rows{
        {"a temperature read",
         AppCommand::temperature,
         std::nullopt,
         "/dynamic",
         {Host::ackOf(AppCommand::temperature)},
         [&] { return host->count(Host::ackOf(AppCommand::temperature)) > 0; }},
        {"a cleaning mode, reported with its cycle time",
         AppCommand::setCleaningMode,
         ValueList{Value("floor")},
         "/shadow/update",
         {},
         [&] {
             const Value* mode = host->lastState.find("cleaningMode");
             const Value* minutes = mode && mode->map() ? mode->map()->find("floor") : nullptr;
             return minutes && minutes->integerValue() == 90;
         }},
        {"a delayed start",
         AppCommand::setDelayTime,
         ValueList{Value(delay)},
         "/shadow/update",
         {},
         delayKept},
        {"a stop",
         AppCommand::shutdownCleaner,
         std::nullopt,
         "/shadow/update",
         {},
         [&] {
             const Value* pws = host->lastState.find("pwsState");
             return pws && pws->text() && *pws->text() == "off";
         }},
        {"the in-water settings",
         AppCommand::setInWaterFeature,
         ValueList{Value(inWater)},
         "/shadow/update",
         {Host::ackOf(AppCommand::setInWaterFeature)},
         [&] { return host->count(Host::ackOf(AppCommand::setInWaterFeature)) > 0; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        host->events.clear();
        const auto requestsBefore = device->receivedOn(row.topic).size();
        ASSERT_TRUE(handOver(row.command, row.args));
        ASSERT_TRUE(until([&] { return device->receivedOn(row.topic).size() > requestsBefore; }));
        ASSERT_TRUE(until(row.answered)) << Value(host->lastState).json();
        pumpUntil([] { return false; }, 300ms);
        EXPECT_EQ(host->acks(), row.acks);
    }
}

// A read and a shadow change in flight together, in either order of their
// answers: one acknowledgement for the read, none for the mode (its new state
// comes instead).
TEST_F(CloudControllerSystemTest, OneReadIsAcknowledgedOnceWhateverOrderItsArrivalsTake) {
    ASSERT_TRUE(connect());
    advance(4s);
    ASSERT_TRUE(until([&] {
        return host->saw("observeSystemState") && readsReceived() > 0 &&
               host->count(Host::ackOf(AppCommand::temperature)) == readsReceived();
    }));
    struct Row {
        const char* label;
        const char* delayed;  // the request whose answer comes later
        const char* mode;
        bool readAnsweredFirst;
    };
    const std::vector<Row> rows{
        {"the temperature answer first", "/shadow/update", "floor", true},
        {"the shadow's answer first", "/dynamic", "water", false},
    };
    const std::function<bool()> readAnswered = [&] {
        return host->count(Host::ackOf(AppCommand::temperature)) > 0;
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        host->events.clear();
        const auto readsBefore = readsReceived();
        // The delayed answer waits for the manual clock, which stays until the
        // other answer has been handled.
        device->inject({sim::CloudFault::Kind::late, row.delayed, 1s});
        ASSERT_TRUE(handOver(AppCommand::setCleaningMode, ValueList{Value(row.mode)}));
        ASSERT_TRUE(handOver(AppCommand::temperature));
        const std::function<bool()> modeShown = [&] { return stateMode() == row.mode; };
        const auto& first = row.readAnsweredFirst ? readAnswered : modeShown;
        const auto& second = row.readAnsweredFirst ? modeShown : readAnswered;
        ASSERT_TRUE(pumpUntil(first, 20s));
        EXPECT_FALSE(second());
        ASSERT_TRUE(until(second)) << stateMode();
        pumpUntil([] { return false; }, 300ms);
        EXPECT_EQ(readsReceived(), readsBefore + 1);
        EXPECT_EQ(host->acks(), std::vector<std::string>{Host::ackOf(AppCommand::temperature)});
    }
}

// A host whose every delegate call throws: the shadow's answer is still applied
// in full (history becomes ready), the held read still goes out and is
// answered, and the session goes on.
TEST_F(CloudControllerSystemTest, AThrowingHostLeavesTheSessionWholeAndWorking) {
    auto throwing = std::make_shared<testing::ThrowingHost>();
    QuellarionRobotController::shared().setDelegate(throwing);
    ASSERT_TRUE(connect());
    EXPECT_TRUE(throwing->saw("connectionStatus:connect"));
    advance(4s);
    ASSERT_TRUE(until([&] {
        return throwing->saw("internalDataIsReady") && readsReceived() > 0 &&
               throwing->count(Host::ackOf(AppCommand::temperature)) == readsReceived();
    })) << readsReceived();
    EXPECT_TRUE(throwing->saw("observeSystemState"));
    EXPECT_TRUE(QuellarionRobotController::historyDataReady());
    EXPECT_TRUE(throwing->saw("historyDataIsReadyToFetch"));
    const ValueMap internal = QuellarionRobotController::shared().getRobotInternalData();
    EXPECT_TRUE(internal.find("RobotInternalParameters"));
    EXPECT_TRUE(internal.find("PWSInternalParameters"));

    // Still answering.
    const auto acks = throwing->count(Host::ackOf(AppCommand::temperature));
    ASSERT_TRUE(handOver(AppCommand::temperature));
    ASSERT_TRUE(
        until([&] { return throwing->count(Host::ackOf(AppCommand::temperature)) == acks + 1; }));
    EXPECT_EQ(QuellarionRobotController::shared().getConnectionStatus(),
              RobotConnectionStatus::connect);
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
