// The transport switch through the whole controller: the robot simulator's
// power supply on the simulated radio (manual clock), its details and features
// from the maker-server simulator, and a scripted cloud link in place of the
// cloud session. Every call completes exactly once.
#include "controller/QuellarionRobotControllerSwitching.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/LoginManagerInternal.h"
#include "ble/BLEResponseManager.h"
#include "ble/QuellarionBLEManager.h"
#include "controller/ControllerClassState.h"
#include "controller/QuellarionRobotControllerCore.h"
#include "integration/SimulatedServerKit.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/session/SessionReader.h"
#include "model/session/TransportChoice.h"
#include "platform/HttpClient.h"
#include "protocol/session/CloudTransport.h"
#include "quellarion/QuellarionRobotController.h"
#include "robot/RobotSimulator.h"
#include "sdk/KitWiring.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"
#include "unit/account/AccountTestSupport.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using Core = QuellarionRobotControllerCore;
using CT = ConectivityType;
using RT = RobotConnectivityType;

// The cloud session, scripted: connects and disconnects as the test says.
class ScriptedCloud final : public CloudTransport {
  public:
    // With succeed the link goes down and success is reported. With fail a refusal is reported and
    // status stays as it was. With never the completion is only kept, so that a test can call it
    // later as a late report.
    enum class Disconnect { succeed, fail, never };

    void setDataDelegate(std::weak_ptr<QuellarionDataProtocol>) override {}
    void startConnectionProcess(const std::optional<std::string>&,
                                ConnectCompletion completion) override {
        ++connects;
        // Posted rather than called, so the completion never runs inside the caller's stack.
        // Capturing this is sound because cloud is a fixture member and TearDown drops the runtime
        // before the members go.
        platform::Runtime::current().mainQueue().post([this, completion = std::move(completion)] {
            // Set before the completion runs, so code that asks for connectionStatus() from inside
            // it already sees the link as up.
            status = RobotConnectionStatus::connect;
            completion(true, StatusCode(StatusCode::Case::Success).dictionary(), nullptr);
        });
    }
    void disconnectRobot(DisconnectCompletion completion) override {
        ++disconnects;
        if (disconnect == Disconnect::never) {
            // The attempt is counted already, but status is left alone, so the cloud still looks
            // connected while the caller waits.
            held.push_back(std::move(completion));  // the session never says
            return;
        }
        // Decided now and copied into the task, so a test that changes disconnect before the queue
        // runs does not alter the answer to this call.
        const bool ok = disconnect == Disconnect::succeed;
        platform::Runtime::current().mainQueue().post(
            [this, ok, completion = std::move(completion)] {
                if (ok) {
                    status = RobotConnectionStatus::disconnect;
                    completion(true, StatusCode(StatusCode::Case::Success).dictionary());
                } else {
                    completion(false, StatusCode::failToDisconnectFromRobot("wifi").dictionary());
                }
            });
    }
    RobotConnectionStatus connectionStatus() const override { return status; }
    void sendCommand(const ApplicationCommand&, std::optional<CommandArguments>,
                     StatusCallback) override {}
    void requestSystemStatus() override {}
    // This getter and the next three hand out the same object on each call. A value that a test
    // writes through them is what a later reader gets.
    std::shared_ptr<SystemDataFromPWS> systemData() const override { return m_system; }
    std::shared_ptr<InternalPWSParamsData> internalPwsData() const override { return m_pws; }
    std::shared_ptr<InternalRobotParamsData> internalRobotData() const override { return m_robot; }
    std::shared_ptr<HistoryDataFromRobot> historyData() const override { return m_history; }
    // Does nothing, so values a test has put into the holders survive a reset of the controller's
    // data.
    void resetData() override {}

    Disconnect disconnect = Disconnect::succeed;
    // Tests write this directly to make the cloud look connected without a connection attempt,
    // which leaves connects at 0.
    RobotConnectionStatus status = RobotConnectionStatus::unknown;
    int connects = 0;
    int disconnects = 0;
    std::vector<DisconnectCompletion> held;

  private:
    std::shared_ptr<SystemDataFromPWS> m_system = std::make_shared<SystemDataFromPWS>();
    std::shared_ptr<InternalPWSParamsData> m_pws = std::make_shared<InternalPWSParamsData>();
    std::shared_ptr<InternalRobotParamsData> m_robot = std::make_shared<InternalRobotParamsData>();
    std::shared_ptr<HistoryDataFromRobot> m_history = std::make_shared<HistoryDataFromRobot>();
};

class Host final : public QuellarionRobotControllerProtocol {
  public:
    // Keeps the announcements in order. The text does not tell a manual choice from a plain one:
    // both Bluetooth choices show up as "ble".
    void connectivityType(const std::string& type) override { types.push_back(type); }
    std::vector<std::string> types;
};

struct Outcome {
    // A counter and not a flag, so a second completion is noticed. The two fields below hold only
    // the latest result.
    int calls = 0;
    bool success = false;
    std::optional<StatusDictionary> status;
};

// Compared as a whole, so the text has to match as well as the code.
const StatusDictionary kSuccess{{"1", "StatusCode: 1 - Success"}};

StatusDictionary switchFailed(const std::string& why) {
    return StatusCode::failToSwitchConnection(why).dictionary();
}

class QuellarionRobotControllerSwitchingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        server = testing::startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        account = testing::addAccount(*server, "ann@example.com", "secret");
        testing::addOwnedRobot(*server, "T4460MXK21", "K7351PVN", account.email);

        rt = std::make_unique<testing::ScopedRuntime>();
        // Comes before the two setLayer calls, so the kit's own set-up cannot put anything over
        // the in-memory store or the scripted cloud.
        installKitLayers(rt->runtime());
        rt->runtime().setLayer<platform::SecureStore>(
            std::make_shared<testing::MemorySecureStore>());
        rt->runtime().setLayer<CloudTransport>(cloud);
        testing::signInUser(account.email, account.token, account.refreshToken);
        testing::configureKitAgainst(*rt, dir, *server, certs);

        robot = sim::RobotSimulator::create(rt->radio(), {});
        // Needs the robot just created, because its identifier is part of the stored selection.
        selectRobot();
        Core::shared()->setDelegate(host);
        rt->drain();
    }
    // The selected robot: its details and its peripheral (a disconnection
    // that ends the session forgets them).
    void selectRobot() {
        ValueMap details;
        // The two serial numbers must match the robot registered with addOwnedRobot in SetUp.
        details.set("SERNUM", "T4460MXK21");
        details.set("eSERNUM", "K7351PVN");
        details.set("isFree", "N");
        const auto json = RobotServerModel(details).encode();
        // The selection has two stored parts, the encoded details here and the peripheral's
        // identifier below. The last line reads the details back from storage, so the selection in
        // memory and the stored one agree.
        rt->defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                               platform::Bytes(json.begin(), json.end()));
        rt->defaults().set(QuellarionBLEManager::kSelectedUUID, Value(robot->identifier()));
        Core::setSelectedRobotServerModel(Core::getSelectedModelFromLocal());
    }
    void TearDown() override {
        robot.reset();
        if (rt) {
            rt->drain();
        }
        rt.reset();
        if (server) {
            server->stop();
        }
    }

    void store(CT type) {
        TransportChoice::current()->setConectivityType(type);
        // Drops whatever the write itself announced, so types holds only what the step under test
        // causes.
        host->types.clear();
    }
    CT stored() { return TransportChoice::current()->conectivityType(); }

    // Lets the radio and the server answer: the manual clock moves by `d`,
    // each step once the real HTTP replies awaited have arrived.
    void settle(std::chrono::milliseconds d = 3s) {
        // The 3 s default makes 30 steps of 100 ms. A duration that is no multiple is rounded up:
        // 250 ms takes three steps, 300 ms in all. Zero takes none but still settles the peers.
        for (auto left = d; left > 0ms; left -= 100ms) {
            rt->advance(100ms);
        }
        rt->settlePeers();
    }

    // Moves the manual clock in small steps until done() holds (at most
    // 15000 steps); each step waits for the server's replies awaited, so the
    // radio's timers never run out before them.
    template <class Done>
    bool waitFor(Done done) {
        // The limit comes to 15000 x 50 ms = 750 s of manual time. The condition is tested after
        // each step, so at least one step is taken even when it already holds.
        for (int i = 0; i < 15000; ++i) {
            rt->advance(50ms);
            if (done()) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<Outcome> switchTo(RT type) {
        // Shared with the completion, which comes after this function has returned. Callers keep
        // the pointer and watch calls to see when the switch ends and whether it ends twice.
        auto out = std::make_shared<Outcome>();
        QuellarionRobotController::switchConnectivity(
            type, [out](bool success, const std::optional<StatusDictionary>& status) {
                ++out->calls;
                out->success = success;
                out->status = status;
            });
        EXPECT_EQ(out->calls, 0) << "never inside the caller's stack";
        return out;
    }
    void connectBluetooth() {
        store(CT::ble);
        int calls = 0;
        Core::shared()->connectToRobot(robot->identifier(), [&](bool ok, const auto&, const auto&) {
            EXPECT_TRUE(ok);
            ++calls;
        });
        ASSERT_TRUE(waitFor([&] { return calls > 0; }));
        // Gives the work that follows a connection time to run before types is cleared below, so a
        // test starts with an empty list.
        settle(1s);
        ASSERT_TRUE(QuellarionBLEManager::shared()->isConnected());
        host->types.clear();
    }
    std::size_t cloudQueries() const {
        std::size_t n = 0;
        for (const auto& c : robot->commands()) {
            // Adds 1 for each recorded command with the byte 0xDF, as a bool converts to 0 or 1.
            // Tests compare the total before and after a switch, never the total alone.
            n += c.command == 0xDF;
        }
        return n;
    }

    testing::TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<sim::MakerServerSimulator> server;
    sim::SimAccount account;
    std::unique_ptr<testing::ScopedRuntime> rt;
    // Created with the fixture, before SetUp, which installs it as the transport layer. host is
    // made the same way.
    std::shared_ptr<ScriptedCloud> cloud = std::make_shared<ScriptedCloud>();
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<sim::RobotSimulator> robot;
};

TEST_F(QuellarionRobotControllerSwitchingTest, RowsThatAnswerAtOnceRewriteTheChoice) {
    StatusDictionary noLink = StatusCode(StatusCode::Case::BLEIsDisableOrOff).dictionary();
    // Adds the switch failure to the Bluetooth code, so the rows without a link expect both
    // entries in one dictionary.
    merge(noLink, switchFailed("there issue with the BLE connection"));
    // A row gives the request and the stored choice, then the expected result. Asking for the
    // transport in use fails, yet still turns manualBle into ble and manualWifi into wifi. Asking
    // for auto does the same and succeeds. Asking for wifi from Bluetooth with no link changes
    // nothing, so manualBle stays and heard is empty.
    const struct {
        const char* name;
        RT requested;
        CT before;
        bool success;
        StatusDictionary status;
        CT after;
        std::vector<std::string> heard;
    } cases[] = {
        {"ble on ble",
         RT::ble,
         CT::ble,
         false,
         switchFailed("alredy connected to ble"),
         CT::ble,
         {"ble"}},
        {"ble on manual ble drops the mark",
         RT::ble,
         CT::manualBle,
         false,
         switchFailed("alredy connected to ble"),
         CT::ble,
         {"ble"}},
        {"wifi without a link on ble", RT::wifi, CT::ble, false, noLink, CT::ble, {}},
        {"wifi without a link on manual ble",
         RT::wifi,
         CT::manualBle,
         false,
         noLink,
         CT::manualBle,
         {}},
        {"wifi on wifi",
         RT::wifi,
         CT::wifi,
         false,
         switchFailed("alredy connected to wifi"),
         CT::wifi,
         {"wifi"}},
        {"wifi on manual wifi drops the mark",
         RT::wifi,
         CT::manualWifi,
         false,
         switchFailed("alredy connected to wifi"),
         CT::wifi,
         {"wifi"}},
        {"auto on ble", RT::auto_, CT::ble, true, kSuccess, CT::ble, {"ble"}},
        {"auto on manual ble", RT::auto_, CT::manualBle, true, kSuccess, CT::ble, {"ble"}},
        {"auto on wifi", RT::auto_, CT::wifi, true, kSuccess, CT::wifi, {"wifi"}},
        {"auto on manual wifi", RT::auto_, CT::manualWifi, true, kSuccess, CT::wifi, {"wifi"}},
    };
    // The rows share one fixture. That works because store() resets the choice and the
    // announcements each time, and no row may open or close a link, which the two checks after the
    // loop confirm.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store(c.before);
        const auto out = switchTo(c.requested);
        // Runs on for a second so that a repeated completion would show up in the count.
        settle(1s);
        EXPECT_EQ(out->calls, 1);
        EXPECT_EQ(out->success, c.success);
        EXPECT_EQ(out->status, c.status);
        EXPECT_EQ(stored(), c.after);
        EXPECT_EQ(host->types, c.heard);
    }
    EXPECT_EQ(cloud->disconnects, 0);
    EXPECT_FALSE(QuellarionBLEManager::shared()->isConnected());
}

// The session readers answer from the state holders of the transport the
// stored choice selects: the Bluetooth link's from its first connection
// attempt on, the cloud's always.
TEST_F(QuellarionRobotControllerSwitchingTest, TheReadersAnswerFromTheSetTheStoredChoiceSelects) {
    // Fetched once and used for the whole test while the choice keeps changing, so the reader has
    // to pick its set at each call.
    const auto reader = SessionReader::current();
    const auto turnOnCount = [&] {
        return reader->getRobotInternalParams(InternalRobotDataParams::robotTurnOnCount);
    };
    // The precondition for the nullopt results below: before the first connection attempt there
    // are no Bluetooth holders to read.
    ASSERT_FALSE(QuellarionBLEManager::shared()->responseManager());
    for (const CT c : {CT::ble, CT::manualBle}) {
        store(c);
        EXPECT_EQ(turnOnCount(), std::nullopt) << "no Bluetooth set yet";
        EXPECT_EQ(reader->getTimeZone(), std::nullopt);
    }
    store(CT::wifi);
    // Unlike Bluetooth, the cloud's holders exist from the start. The reader therefore gives the
    // holder's initial value and not nullopt.
    EXPECT_EQ(turnOnCount(), InternalRobotParamsData::kUnknownTurnOnCount) << "the holder's start";
    // 31 and 60 here differ from the 12 and -120 written to the Bluetooth set later, so reading
    // from the wrong set cannot pass.
    cloud->internalRobotData()->robotTurnOnCount = 31;
    cloud->internalPwsData()->robotTimeZone = 60;
    for (const CT c : {CT::wifi, CT::manualWifi}) {
        store(c);
        EXPECT_EQ(turnOnCount(), 31);
        EXPECT_EQ(reader->getTimeZone(), 60);
    }

    connectBluetooth();
    const auto& responses = QuellarionBLEManager::shared()->responseManager();
    ASSERT_TRUE(responses);
    responses->internalRobotData->robotTurnOnCount = 12;
    responses->internalPwsData->robotTimeZone = -120;
    for (const CT c : {CT::ble, CT::manualBle}) {
        store(c);
        EXPECT_EQ(turnOnCount(), 12);
        EXPECT_EQ(reader->getTimeZone(), -120);
    }
    // A cloud choice while the Bluetooth link is up reads the cloud set.
    store(CT::manualWifi);
    // Shows that the link is still up, so the cloud values that follow come from the stored choice
    // and not from a lost connection.
    EXPECT_TRUE(QuellarionBLEManager::shared()->isConnected());
    EXPECT_EQ(turnOnCount(), 31);
    EXPECT_EQ(reader->getTimeZone(), 60);
}

TEST_F(QuellarionRobotControllerSwitchingTest, ASwitchToBluetoothConnectsThenClosesTheCloud) {
    // A marker: it must still be true at the end, which shows that closing the cloud inside a
    // switch does not wipe the session's data.
    ControllerClassState::current().historyDataReady = true;
    cloud->status = RobotConnectionStatus::connect;
    store(CT::wifi);
    const auto out = switchTo(RT::ble);
    ASSERT_TRUE(waitFor([&] { return out->calls > 0; }));
    // Runs 5 s past the disconnect bound, so a timer left armed after the switch would show up as
    // a second completion.
    settle(QuellarionRobotControllerSwitching::kDisconnectBound + 5s);
    EXPECT_EQ(out->calls, 1);
    EXPECT_TRUE(out->success);
    EXPECT_EQ(out->status, kSuccess);
    // The switch was asked for explicitly, so the manual form is stored, although the host only
    // ever hears "ble".
    EXPECT_EQ(stored(), CT::manualBle);
    // (The status burst of the new Bluetooth session may write the choice again later.)
    ASSERT_GE(host->types.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(host->types.begin(), host->types.begin() + 3),
              (std::vector<std::string>{"ble", "wifi", "ble"}));
    EXPECT_TRUE(QuellarionBLEManager::shared()->isConnected());
    EXPECT_EQ(cloud->disconnects, 1);
    // The session's data survived the in-session disconnection.
    EXPECT_TRUE(ControllerClassState::current().historyDataReady);
    EXPECT_TRUE(Core::selectedRobotServerModel());
    EXPECT_TRUE(Core::shared()->needToResetData());
}

TEST_F(QuellarionRobotControllerSwitchingTest, ACloudThatDoesNotCloseFailsTheSwitchOnce) {
    // Both cases must end alike, with the same status, the choice back at wifi and one completion.
    // They differ in what ends the wait: the cloud's refusal, or the disconnect bound running out.
    const struct {
        const char* name;
        ScriptedCloud::Disconnect disconnect;
    } cases[] = {{"refused", ScriptedCloud::Disconnect::fail},
                 {"never reported", ScriptedCloud::Disconnect::never}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves Bluetooth connected, so the second has to end that session before
        // it can test a fresh switch. Ending it forgets the selected robot, hence selectRobot()
        // afterwards; without a selection the switch would fail for another reason.
        if (QuellarionBLEManager::shared()->isConnected()) {
            store(CT::ble);
            int stops = 0;
            Core::shared()->disconnectFromRobot([&](bool, const auto&) { ++stops; });
            waitFor([&] { return stops > 0; });
            selectRobot();
        }
        cloud->disconnect = c.disconnect;
        // Set by hand for each case, since the switch is to start from a cloud session that looks
        // connected.
        cloud->status = RobotConnectionStatus::connect;
        store(CT::wifi);
        const auto out = switchTo(RT::ble);
        EXPECT_TRUE(waitFor([&] { return out->calls > 0; }));
        settle(QuellarionRobotControllerSwitching::kDisconnectBound + 5s);
        EXPECT_EQ(out->calls, 1);
        EXPECT_FALSE(out->success);
        EXPECT_EQ(out->status, StatusCode::failToDisconnectFromRobot("wifi").dictionary());
        EXPECT_EQ(stored(), CT::wifi);
        // A failed close does not undo the new link: Bluetooth stays up although the stored choice
        // is wifi again.
        EXPECT_TRUE(QuellarionBLEManager::shared()->isConnected());
        // A late report changes nothing.
        for (auto& held : cloud->held) {
            // Empty in the refused case, so the loop does nothing there. In the other case it
            // reports a success after the bound has passed, which must neither complete the switch
            // again nor move the choice.
            held(true, kSuccess);
        }
        cloud->held.clear();
        settle(1s);
        EXPECT_EQ(out->calls, 1);
        EXPECT_EQ(stored(), CT::wifi);
    }
}

TEST_F(QuellarionRobotControllerSwitchingTest, ASwitchToBluetoothWithoutASelectedRobotFails) {
    // Removes only the peripheral's identifier. The robot's details that selectRobot() stored stay
    // in place.
    rt->defaults().remove(QuellarionBLEManager::kSelectedUUID);
    Core::getSelectedModelFromLocal();
    store(CT::wifi);
    const auto out = switchTo(RT::ble);
    EXPECT_TRUE(waitFor([&] { return out->calls > 0; }));
    settle(1s);
    EXPECT_EQ(out->calls, 1);
    EXPECT_FALSE(out->success);
    ASSERT_TRUE(out->status);
    // The dictionary holds two entries, the cause under -98 and the failed switch under -95. The
    // first code is streamed so that a failure shows what came instead.
    EXPECT_TRUE(out->status->count("-98")) << out->status->begin()->first;
    EXPECT_EQ(out->status->at("-95"),
              "StatusCode: -95 - Fail to connect to Robot - switch robot connectivity type fails");
    EXPECT_EQ(stored(), CT::wifi);
    // The switch fails before its closing step, so the cloud session in use must be left
    // untouched.
    EXPECT_EQ(cloud->disconnects, 0);
}

// One case per fresh kit: a move to the cloud ends the Bluetooth session.
struct CloudCase {
    // Also becomes the test's name suffix, so it must be unique and contain only characters that
    // GoogleTest accepts in a name.
    const char* name;
    bool cloudReachable;
    // When false, the test makes the simulator stay silent on the query, so cloudReachable plays
    // no part in that row.
    bool answers;
    bool success;
    // The key that must be present in the status. Other entries may stand beside it.
    std::string code;
};

class SwitchToTheCloud : public QuellarionRobotControllerSwitchingTest,
                         public ::testing::WithParamInterface<CloudCase> {};

TEST_P(SwitchToTheCloud, WaitsForThePowerSupplysAnswerAndCompletesOnce) {
    const CloudCase& c = GetParam();
    connectBluetooth();
    store(CT::manualBle);
    // The same in each row, so what separates the first two rows is cloudReachable alone.
    robot->state().joinedNetwork = "home";
    robot->state().cloudReachable = c.cloudReachable;
    if (!c.answers) {
        for (int i = 0; i < 3; ++i) {
            sim::AnswerFault fault{};
            // Keeps the simulator silent on the 0xDF command, the one cloudQueries() counts, so
            // the switch can only end through its timeout.
            fault.kind = sim::AnswerFault::Kind::noAnswer;
            fault.profile = 0xFFFE;
            fault.command = 0xDF;
            robot->inject(fault);
        }
    }
    // Taken after the connection has settled, so queries sent before the switch are not counted as
    // its own.
    const std::size_t queries = cloudQueries();
    const auto out = switchTo(RT::wifi);
    // Two ways out. With an answer it waits for the completion. Without one it stops as soon as
    // the query has gone out, so that the step below can move the clock by the timeout, counted
    // from that point.
    waitFor([&] { return out->calls > 0 || (!c.answers && cloudQueries() > queries); });
    if (!c.answers) {
        rt->advance(BLEResponseManager::kSwitchAnswerTimeout);
    }
    settle(1s);
    EXPECT_EQ(out->calls, 1);
    EXPECT_EQ(out->success, c.success);
    ASSERT_TRUE(out->status);
    EXPECT_TRUE(out->status->count(c.code)) << out->status->begin()->first;
    EXPECT_GT(cloudQueries(), queries);
    // The manual mark is lifted so that the move can happen.
    EXPECT_EQ(stored(), c.success ? CT::wifi : CT::ble);
    EXPECT_EQ(cloud->connects, c.success ? 1 : 0);
    // Read with the line above: after a success the cloud was opened and Bluetooth is down, after
    // a failure the cloud was never tried and Bluetooth is still up.
    EXPECT_EQ(QuellarionBLEManager::shared()->isConnected(), !c.success);
    // Twice the timeout, enough for a timer left from the switch to fire and show up as a second
    // call.
    rt->advance(2 * BLEResponseManager::kSwitchAnswerTimeout);
    EXPECT_EQ(out->calls, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, SwitchToTheCloud,
                         ::testing::Values(CloudCase{"onTheCloud", true, true, true, "1"},
                                           CloudCase{"offTheCloud", false, true, false, "-147"},
                                           CloudCase{"noAnswer", false, false, false, "-88"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuellarionRobotControllerSwitchingTest, ANewerSwitchToTheCloudReplacesTheKeptOne) {
    connectBluetooth();
    store(CT::ble);
    // Makes the second switch end in a failure once the power supply answers, so Bluetooth remains
    // in use throughout.
    robot->state().cloudReachable = false;
    // Makes the next switch wait without a query. The first switch uses the flag up, as checked
    // below, so the second one takes the ordinary path and does query.
    ControllerClassState::current().tryToSwitchWiFiNetwork = true;
    const std::size_t queries = cloudQueries();
    // Right after a network was given: no query, the power supply's report decides.
    const auto first = switchTo(RT::wifi);
    settle(1s);
    EXPECT_EQ(cloudQueries(), queries);
    EXPECT_FALSE(ControllerClassState::current().tryToSwitchWiFiNetwork);
    // Still pending: with no query sent and no report received, nothing has decided it yet.
    EXPECT_EQ(first->calls, 0);
    // Arrives while the first is still kept. The first must then be completed with its own failure
    // rather than dropped, and the second gets its own result.
    const auto second = switchTo(RT::wifi);
    settle(3s);
    EXPECT_EQ(first->calls, 1);
    EXPECT_FALSE(first->success);
    EXPECT_EQ(first->status, switchFailed("a newer switch replaced this one"));
    EXPECT_EQ(second->calls, 1);
    EXPECT_FALSE(second->success);
    // The first switch was shown to send no query, so any increase here belongs to the second.
    EXPECT_GT(cloudQueries(), queries);
    // Lets the timeouts of both switches run out, to show that neither the replaced completion nor
    // the newer one is called again.
    rt->advance(2 * BLEResponseManager::kSwitchAnswerTimeout);
    EXPECT_EQ(first->calls, 1);
    EXPECT_EQ(second->calls, 1);
}

}  // namespace
}  // namespace quellarion
