// The Bluetooth central connection against the robot simulator on the
// simulated radio, on the manual clock.
#include "ble/QuellarionBLEManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/RobotServerModel.h"
#include "ble/BLERequestManager.h"
#include "ble/BLEResponseManager.h"
#include "ble/BLERobotPeripheral.h"
#include "foundation/HexConversions.h"
#include "model/holders/BLEScannedRobotModel.h"
#include "model/session/TransportChoice.h"
#include "protocol/commands/DeviceCommandValidator.h"
#include "quellarion/QuellarionApp.h"
#include "robot/RobotSimulator.h"
#include "support/FakeControllerLink.h"
#include "support/RecordingDataProtocol.h"
#include "support/ScopedRuntime.h"

namespace quellarion::testing {
namespace {

using namespace std::chrono_literals;

// Takes the connection manager through attempts, stops, commands with their answers, and the move
// to the cloud. start() and stop() return shared lists that the completions fill later, so the
// clock has to be advanced before they are read, and a list's size shows whether a completion ran
// twice. The simulated robot is the peer, while `controller` and `host` record what the manager
// passes on. The fixtures build on one another: the base runs attempts, the next adds send(), and
// the last begins connected with a switch completion in place.
struct Outcome {
    bool success = false;
    std::string code;
    std::shared_ptr<BLEScannedRobotModel> model;
};

// Signal strengths go to a list of their own, so the regular readings do not disturb tests that
// compare `events` as a whole.
struct Host final : QuellarionRobotControllerProtocol {
    void observeBLERssi(std::int64_t rssi) override { rssis.push_back(rssi); }
    void observeCommandsAcknolage(AppCommand, const std::optional<Value>&,
                                  const StatusDictionary& status) override {
        // Records the first key of the status, which must therefore not be empty.
        events.push_back("observeCommandsAcknolage:" + status.begin()->first);
    }
    void robotInternalDataIsReady() override { events.push_back("robotInternalDataIsReady"); }
    void connectivityType(const std::string& type) override {
        events.push_back("connectivityType:" + type);
    }
    std::vector<std::int64_t> rssis;
    std::vector<std::string> events;
};

class QuellarionBLEManagerTest : public ::testing::Test {
  public:
    void SetUp() override {
        link = rt.install<FakeControllerLink>();
        // The host hangs on the controller link and the data protocol on the manager itself. These
        // are two separate ways out, and the routing table further down checks which one an answer
        // takes.
        link->delegate = host;
        manager = QuellarionBLEManager::shared();
        manager->dataDelegate = controller;
        robot = sim::RobotSimulator::create(rt.radio(), {});
    }
    // The stored selection whose motor unit is the robot's name.
    void storeSelection(const std::string& motorUnit) {
        ValueMap dict;
        dict.set("SERNUM", "SN-100");
        dict.set("eSERNUM", motorUnit);
        dict.set("isFree", "N");
        const auto json = RobotServerModel(dict).encode();
        rt.defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                              Bytes(json.begin(), json.end()));
    }
    // The completion shares ownership of the list, so it can run after the caller has dropped its
    // copy. A missing identifier is allowed and is passed on as it is. Calling this again while an
    // attempt is pending replaces that attempt.
    std::shared_ptr<std::vector<Outcome>> start(const std::optional<std::string>& id) {
        auto outcomes = std::make_shared<std::vector<Outcome>>();
        manager->startConnectionProcess(
            id, [outcomes](bool ok, std::optional<StatusDictionary> status,
                           std::shared_ptr<BLEScannedRobotModel> model) {
                outcomes->push_back(
                    {ok, status && !status->empty() ? status->begin()->first : "", model});
            });
        return outcomes;
    }
    // Gives a new list for this one stop, apart from the attempt's list, so a test can tell which
    // of the two completions was called.
    std::shared_ptr<std::vector<Outcome>> stop() {
        auto outcomes = std::make_shared<std::vector<Outcome>>();
        manager->stopConnection([outcomes](bool ok, std::optional<StatusDictionary> status) {
            outcomes->push_back({ok, status ? status->begin()->first : "", nullptr});
        });
        return outcomes;
    }
    // Comparing the whole list of codes catches a missing or repeated completion as well as a
    // wrong code.
    static std::vector<std::string> codes(const std::vector<Outcome>& outcomes) {
        std::vector<std::string> out;
        for (const auto& o : outcomes) {
            out.push_back(o.code);
        }
        return out;
    }

    // Declared first and so destroyed last, after the link, the manager reference and the robot
    // that were set up on it.
    ScopedRuntime rt;
    std::shared_ptr<FakeControllerLink> link;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<RecordingDataProtocol> controller = std::make_shared<RecordingDataProtocol>();
    std::shared_ptr<QuellarionBLEManager> manager;
    std::shared_ptr<sim::RobotSimulator> robot;
};

TEST_F(QuellarionBLEManagerTest, ConnectsSubscribesPollsAndSendsACommand) {
    storeSelection("K7351PVN");
    auto outcomes = start(robot->identifier());
    rt.advance(2s);
    ASSERT_EQ(codes(*outcomes), std::vector<std::string>{"1"});
    ASSERT_TRUE(outcomes->front().model);
    EXPECT_EQ(outcomes->front().model->name, "K7351PVN");
    EXPECT_EQ(outcomes->front().model->peripheral->identifierString(), robot->identifier());
    EXPECT_TRUE(manager->isConnected());
    // The attempt was made from the stored selection, with nothing put in the scanner's list.
    EXPECT_FALSE(manager->connectFromScanner());
    EXPECT_EQ(controller->events, std::vector<std::string>{"connectionStatusChange:connect"});
    ASSERT_TRUE(manager->requestManager()->isRemoteCentralSubscribedToOurCharecteristic());
    // Both directions are needed: the robot listens to the phone's characteristic for commands,
    // and the phone listens to the robot's for answers.
    EXPECT_TRUE(robot->device().phoneIsNotifying(sim::RobotSimulator::kAnswerCharacteristicUuid));

    // Readings may already have come during the first 2 s, so the count is taken relative to them:
    // 10 s at one per 5 s gives 2 more.
    const auto before = host->rssis.size();
    rt.advance(10s);
    EXPECT_EQ(host->rssis.size(), before + 2);  // every 5 s

    std::vector<std::string> heard;
    manager->requestManager()->sendCommand(
        ApplicationCommand(CommandCase::systemStatus07), std::nullopt,
        [&heard](const ApplicationCommand&, const StatusDictionary& s) {
            heard.push_back(s.begin()->first);
        });
    rt.advance(1s);
    EXPECT_EQ(heard, std::vector<std::string>{"1"});
    ASSERT_FALSE(robot->commands().empty());
    EXPECT_EQ(manager->requestManager()->operationQueueManager()->count(), 0u);  // answered

    auto stopped = stop();
    rt.advance(1s);
    EXPECT_EQ(codes(*stopped), std::vector<std::string>{"1"});
    EXPECT_FALSE(robot->device().isConnected());
    EXPECT_EQ(controller->events.back(), "connectionStatusChange:disconnect");
    // A long quiet stretch, to show that neither completion is called again after the link has
    // ended.
    rt.advance(30s);
    EXPECT_EQ(outcomes->size(), 1u);
    EXPECT_EQ(stopped->size(), 1u);
}

TEST_F(QuellarionBLEManagerTest, EveryFailedAttemptEndsOnceWithItsStatus) {
    storeSelection("K7351PVN");
    struct Row {
        const char* label;
        // Brings the robot or the radio into the failing state and returns the identifier to try.
        // It runs before the attempt starts.
        std::function<std::optional<std::string>(QuellarionBLEManagerTest&)> arrange;
        // The time by which the outcome is due; 0 s stands for a failure that needs no search.
        std::chrono::seconds wait;
        std::string code;
    };
    // The code tells the reasons apart. A bad or missing identifier, a robot that is not found and
    // an unknown name give "-98", a refused connection "-95", and a radio that stays off "-101".
    // The two 25 s rows end by the search's time limit.
    const std::vector<Row> rows{
        {"bad identifier", [](auto&) { return std::optional<std::string>("not-a-uuid"); }, 0s,
         "-98"},
        {"no identifier", [](auto&) { return std::optional<std::string>(); }, 0s, "-98"},
        {"robot not in range",
         [](auto& t) {
             t.robot->device().setAdvertising(false);
             return std::optional<std::string>(t.robot->identifier());
         },
         25s, "-98"},
        {"robot refuses the connection",
         [](auto& t) {
             t.robot->device().setAcceptsConnections(false);
             return std::optional<std::string>(t.robot->identifier());
         },
         2s, "-95"},
        {"Bluetooth stays off",
         [](auto& t) {
             t.rt.radio().setPowerState(platform::BleManagerState::poweredOff);
             return std::optional<std::string>(t.robot->identifier());
         },
         25s, "-101"},
        {"unknown robot name",
         [](auto& t) {
             t.robot->device().setGapName("not a robot name");
             return std::optional<std::string>(t.robot->identifier());
         },
         2s, "-98"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // A new robot for each row, since the row before may have silenced or renamed the old one.
        robot = sim::RobotSimulator::create(rt.radio(), {});
        // The row with Bluetooth off leaves the radio that way. It has to be on again before
        // arrange() runs, or the row after it would fail for the wrong reason.
        rt.radio().setPowerState(platform::BleManagerState::poweredOn);
        rt.drain();
        auto outcomes = start(row.arrange(*this));
        EXPECT_TRUE(outcomes->empty());  // never inside the call
        // Stops one second short of the due time. A 25 s row advances 24 s here and 1 s below, so
        // the outcome must fall in that last second. A 0 s row would come to -1 s and is held at
        // 0.
        rt.advance(row.wait - 1s > 0s ? row.wait - 1s : 0s);
        // The 2 s rows may end at any moment within their wait, so an early outcome is no error
        // there.
        if (row.wait > 2s) {
            EXPECT_TRUE(outcomes->empty());
        }
        rt.advance(1s);
        EXPECT_EQ(codes(*outcomes), std::vector<std::string>{row.code});
        // A timer left over from the attempt would show up here as a second outcome or a late
        // link.
        rt.advance(60s);
        EXPECT_EQ(outcomes->size(), 1u);
        EXPECT_FALSE(outcomes->front().success);
        EXPECT_FALSE(robot->device().isConnected());
    }
}

// A power supply that subscribes to the phone's service only when the test says.
struct SilentPowerSupply final : platform::SimulatedDeviceListener {
    // Counts the changes and does nothing else. In particular it does not subscribe, so the
    // attempt stays open until a row acts.
    void devicePhoneServicesChanged() override { ++servicesChanged; }
    int servicesChanged = 0;
};

TEST_F(QuellarionBLEManagerTest, AConnectionWaitsForTheSubscriptionAndEndsOnceWhateverComes) {
    storeSelection("K7351PVN");
    using Act = std::function<void(QuellarionBLEManagerTest&, platform::SimulatedDevice&)>;
    const auto subscribe = [](QuellarionBLEManagerTest&, platform::SimulatedDevice& pws) {
        EXPECT_TRUE(pws.subscribeToPhone(sim::RobotSimulator::kPhoneCharacteristicUuid));
    };
    struct Row {
        const char* label;
        Act early;  // 1 s after the link came up
        Act late;   // once the phone's service was published again
        std::string code;
        // Left empty where the link is not to be checked: in the last row a newer attempt on the
        // same device is under way, so the link no longer tells anything about the first one.
        std::optional<bool> linkKept;
    };
    // The first two rows show that a subscription counts both before and after the service is
    // published again. In the others the first attempt never gets one and ends with "-95",
    // whatever cut it short.
    const std::vector<Row> rows{
        {"subscribes within the wait", subscribe, nullptr, "1", true},
        {"subscribes once the service is published again", nullptr, subscribe, "1", true},
        {"never subscribes", nullptr, nullptr, "-95", false},
        {"the link is lost meanwhile",
         [](auto&, platform::SimulatedDevice& pws) { pws.disconnect(); }, nullptr, "-95", false},
        {"Bluetooth goes off meanwhile",
         [](auto& t, platform::SimulatedDevice&) {
             t.rt.radio().setPowerState(platform::BleManagerState::poweredOff);
         },
         nullptr, "-95", false},
        {"a newer attempt replaces it",
         [](auto& t, platform::SimulatedDevice& pws) { t.start(pws.identifier()); }, nullptr, "-95",
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        rt.radio().setPowerState(platform::BleManagerState::poweredOn);
        rt.drain();
        // A bare device takes the place of the fixture's robot, because the simulator subscribes
        // on its own once it is connected.
        auto listener = std::make_shared<SilentPowerSupply>();
        platform::SimulatedDevice::Config config;
        config.gapName = "K7351PVN";
        config.advertisedServices = {sim::RobotSimulator::kServiceUuid};
        config.services = {platform::BleService{
            sim::RobotSimulator::kServiceUuid,
            true,
            {platform::BleCharacteristic{sim::RobotSimulator::kAnswerCharacteristicUuid,
                                         platform::BleCharacteristic::notify, 0}}}};
        auto pws = rt.radio().addDevice(config, listener);
        auto outcomes = start(pws->identifier());
        // Waits up to 30 x 100 ms = 3 s. The small steps put the start of the following waits
        // within 100 ms of the moment the link came up.
        for (int i = 0; i < 30 && !pws->isConnected(); ++i) {
            rt.advance(100ms);
        }
        ASSERT_TRUE(pws->isConnected());
        // The baseline is taken with the link already up, so a later increase means a publication
        // during the wait for the subscription.
        const int published = listener->servicesChanged;
        rt.advance(1s);
        EXPECT_TRUE(outcomes->empty()) << "connected, but the power supply does not listen yet";
        if (row.early) {
            row.early(*this, *pws);
        }
        // This is 5.5 s after the link was seen. By then an attempt without a subscription has had
        // its service published again but has not failed yet.
        rt.advance(4500ms);
        // Rows that were settled by their early act skip this part; for them nothing needs to be
        // published again.
        if (outcomes->empty()) {
            EXPECT_GT(listener->servicesChanged, published) << "published again";
            if (row.late) {
                row.late(*this, *pws);
            }
        }
        // Brings the total to 10.5 s, by which time an attempt that still has no subscription must
        // have ended.
        rt.advance(5s);
        EXPECT_EQ(codes(*outcomes), std::vector<std::string>{row.code});
        rt.advance(60s);
        EXPECT_EQ(outcomes->size(), 1u);
        if (row.linkKept) {
            EXPECT_EQ(pws->isConnected(), *row.linkKept);
            EXPECT_EQ(manager->isConnected(), *row.linkKept);
        }
        // Ends whatever link or attempt the row has left, so the next one starts from nothing. The
        // result differs by row and is not looked at.
        stop();
        rt.advance(1s);
    }
}

TEST_F(QuellarionBLEManagerTest, BluetoothTurnedOnInTimeStartsTheSearchThen) {
    storeSelection("K7351PVN");
    rt.radio().setPowerState(platform::BleManagerState::poweredOff);
    rt.drain();
    auto outcomes = start(robot->identifier());
    rt.advance(20s);
    // At 20 s the attempt is still inside the 25 s after which a radio that stays off ends it with
    // "-101".
    rt.radio().setPowerState(platform::BleManagerState::poweredOn);
    rt.advance(2s);
    EXPECT_EQ(codes(*outcomes), std::vector<std::string>{"1"});
}

TEST_F(QuellarionBLEManagerTest, TheSearchTimeoutCancelsTheConnectStillPending) {
    storeSelection("K7351PVN");
    robot->device().setLatency(15s);  // seen at 15 s, connected at 30 s
    auto outcomes = start(robot->identifier());
    // At 25 s the robot has been seen but its connect is still 5 s from done, so the time limit
    // falls between the two.
    rt.advance(25s);
    EXPECT_EQ(codes(*outcomes), std::vector<std::string>{"-98"});
    // Goes on to 55 s, well past the 30 s at which the connect would have completed had it not
    // been cancelled.
    rt.advance(30s);
    EXPECT_EQ(outcomes->size(), 1u);
    EXPECT_FALSE(robot->device().isConnected());
    EXPECT_FALSE(manager->isConnected());
}

TEST_F(QuellarionBLEManagerTest, AReplacedAttemptHearsOnceAndTheNewOneConnects) {
    storeSelection("K7351PVN");
    // Silent, so that the first attempt is still searching when the second one comes.
    robot->device().setAdvertising(false);
    auto first = start(robot->identifier());
    rt.advance(2s);
    robot->device().setAdvertising(true);
    auto second = start(robot->identifier());
    rt.advance(2s);
    // The replaced attempt is told with the same "-95" as a refused or lost connection. It is not
    // left without an answer.
    EXPECT_EQ(codes(*first), std::vector<std::string>{"-95"});
    EXPECT_EQ(codes(*second), std::vector<std::string>{"1"});
    rt.advance(60s);
    EXPECT_EQ(first->size(), 1u);
    EXPECT_EQ(second->size(), 1u);
}

TEST_F(QuellarionBLEManagerTest, AStopCompletionIsNotCalledAgainByALaterDisconnection) {
    storeSelection("K7351PVN");
    start(robot->identifier());
    rt.advance(2s);
    auto stopped = stop();
    rt.advance(1s);
    ASSERT_EQ(codes(*stopped), std::vector<std::string>{"1"});

    auto again = start(robot->identifier());
    rt.advance(2s);
    ASSERT_EQ(codes(*again), std::vector<std::string>{"1"});
    // The link ends from the robot's side, with no stop() behind it. If the completion of the
    // earlier stop were still kept, it would get a second entry now.
    robot->device().disconnect();  // out of range
    rt.advance(2s);
    EXPECT_EQ(stopped->size(), 1u);
    EXPECT_FALSE(manager->isConnected());
}

TEST_F(QuellarionBLEManagerTest, StopWithoutAPeripheralFailsOnce) {
    auto stopped = stop();
    // The failure does not come inside the call but through the queue, so drain() is needed before
    // it can be read.
    EXPECT_TRUE(stopped->empty());
    rt.drain();
    EXPECT_EQ(codes(*stopped), std::vector<std::string>{"-89"});
}

TEST_F(QuellarionBLEManagerTest, PowerOffWhileConnectedReportsDisconnectAndStopsThePoll) {
    storeSelection("K7351PVN");
    start(robot->identifier());
    rt.advance(2s);
    ASSERT_TRUE(manager->isConnected());
    rt.radio().setPowerState(platform::BleManagerState::poweredOff);
    rt.advance(1s);
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(controller->events.back(), "connectionStatusChange:disconnect");
    // Taken after the disconnection, so the count covers just the time without a link. In 20 s a
    // running poll would have added 4 readings.
    const auto rssis = host->rssis.size();
    rt.advance(20s);
    EXPECT_EQ(host->rssis.size(), rssis);  // the poll stopped
}

TEST_F(QuellarionBLEManagerTest, AModelFromAnEarlierAttemptIsUsedOnlyForItsOwnPeripheral) {
    // Attempt on robot A, taken from the scanner's list.
    sim::RobotSimulator::Config config;
    config.advertisedName = "L8462QWO";
    auto other = sim::RobotSimulator::create(rt.radio(), config);
    auto peripherals = manager->centralManager()->retrievePeripherals({other->identifier()});
    ASSERT_EQ(peripherals.size(), 1u);
    ValueMap dict;
    dict.set("SERNUM", "SN-OTHER");
    dict.set("eSERNUM", "L8462QWO");
    // The scanner's list is filled by hand, with a single entry whose peripheral comes from the
    // central manager by its identifier.
    manager->peripheralScannedArray.clear();
    manager->peripheralScannedArray.push_back(std::make_shared<BLEScannedRobotModel>(
        "L8462QWO", RobotType::Lumaro, std::make_shared<BLERobotPeripheral>(peripherals.front()),
        -50, std::make_shared<RobotServerModel>(dict), StatusCode(StatusCode::Case::Success)));
    // No selection has been stored at this point, so what is known of this power supply comes from
    // the scanned model.
    auto first = start(other->identifier());
    rt.advance(2s);
    ASSERT_EQ(codes(*first), std::vector<std::string>{"1"});
    EXPECT_TRUE(manager->connectFromScanner());
    stop();
    rt.advance(1s);

    // Then robot B, connected directly from the stored selection.
    storeSelection("K7351PVN");
    // The test leaves the other robot's entry in the scanner's list. It must not be taken for this
    // peripheral, which has a different identifier.
    auto second = start(robot->identifier());
    rt.advance(2s);
    ASSERT_EQ(codes(*second), std::vector<std::string>{"1"});
    ASSERT_TRUE(second->front().model);
    // The model has to describe the robot that was connected; the earlier one would show the other
    // identifier and the name L8462QWO.
    EXPECT_EQ(second->front().model->peripheral->identifierString(), robot->identifier());
    EXPECT_EQ(second->front().model->name, "K7351PVN");
}

}  // namespace
}  // namespace quellarion::testing

namespace quellarion::testing {
namespace {

class QuellarionBLEManagerDataPathTest : public QuellarionBLEManagerTest {
  protected:
    // Sends through the manager rather than its request manager, lets 1 s pass and returns the
    // codes heard by then. "1" means handed over and "-94" not sent, while an empty list means the
    // callback was never called.
    std::vector<std::string> send(const ApplicationCommand& command) {
        std::vector<std::string> heard;
        manager->sendCommand(command, command.getExtraArgs(),
                             [&heard](const ApplicationCommand&, const StatusDictionary& s) {
                                 heard.push_back(s.begin()->first);
                             });
        rt.advance(1s);
        return heard;
    }
};

TEST_F(QuellarionBLEManagerDataPathTest, SplitAnswersWithColonsReachTheController) {
    sim::RobotSimulator::Config config;
    config.colonSeparated = true;
    config.notificationSize = 20;  // every answer split in several notifications
    // Takes the place of the fixture's robot and must exist before start(), which uses its
    // identifier.
    robot = sim::RobotSimulator::create(rt.radio(), config);
    storeSelection("K7351PVN");
    start(robot->identifier());
    rt.advance(2s);
    ASSERT_TRUE(manager->isConnected());
    // Drops the connect event, so the search below looks at what came after the command.
    controller->events.clear();

    EXPECT_EQ(send(ApplicationCommand(CommandCase::systemStatus07)), std::vector<std::string>{"1"});
    EXPECT_NE(std::find(controller->events.begin(), controller->events.end(), "systemChangeData"),
              controller->events.end());
    // An empty queue shows that the pieces were put together and recognised as the answer to this
    // command.
    EXPECT_EQ(manager->requestManager()->operationQueueManager()->count(), 0u);
}

TEST_F(QuellarionBLEManagerDataPathTest, BeforeAnyAttemptACommandIsDroppedUnheard) {
    // Without an attempt there is no code at all, not even a failure. Once an attempt has been
    // started, an unsent command reports "-94" instead.
    EXPECT_TRUE(send(ApplicationCommand(CommandCase::systemStatus07)).empty());
}

TEST_F(QuellarionBLEManagerDataPathTest, TheQuickModeIsKeptEvenWhenNothingWasSent) {
    robot->device().setAdvertising(false);
    // The robot does not advertise, so the attempt stays in its search for the whole test.
    start(robot->identifier());  // an attempt, never connected
    const QuickModeFeatureModel model(std::nullopt, true);
    EXPECT_EQ(send(ApplicationCommand::featureEnableDisable(model)),
              std::vector<std::string>{"-94"});
    // Reading the quick mode leaves it in place, unlike the take functions, so it can be looked at
    // twice.
    ASSERT_TRUE(BLELinkState::current()->tempQuickModesModel());
    EXPECT_EQ(BLELinkState::current()->tempQuickModesModel()->isEnabled, true);
    // The quick mode command must not leave a delay setting behind as well.
    EXPECT_FALSE(BLELinkState::current()->takeTempDelayModel());
}

TEST_F(QuellarionBLEManagerDataPathTest, HandedOverSettingsAreKeptForTheirAcknowledgement) {
    const LedModel led(std::string("2"), 50, true);
    // Not sent (an attempt that never connects): nothing kept.
    robot->device().setAdvertising(false);
    start(robot->identifier());
    EXPECT_EQ(send(ApplicationCommand::led(led)), std::vector<std::string>{"-94"});
    // The LED setting differs from the quick mode here: when the command was not sent, it is not
    // kept.
    EXPECT_FALSE(BLELinkState::current()->takeTempLedModel());

    // Handed over and left unanswered: kept until the acknowledgement takes it.
    robot->device().setAdvertising(true);
    storeSelection("K7351PVN");
    start(robot->identifier());
    rt.advance(2s);
    ASSERT_TRUE(manager->isConnected());
    // The robot still receives the command but gives no answer for this profile, so the kept
    // setting stays where the test can take it.
    sim::AnswerFault silent{};
    silent.kind = sim::AnswerFault::Kind::noAnswer;
    silent.profile = 0xFFF7;
    robot->inject(silent);
    // "1" comes although no answer will follow, since it reports the hand-over alone.
    EXPECT_EQ(send(ApplicationCommand::led(led)), std::vector<std::string>{"1"});
    EXPECT_EQ(BLELinkState::current()->takeTempLedModel(), led);
    EXPECT_FALSE(BLELinkState::current()->takeTempLedModel());  // taken once
    rt.advance(15s);  // the unanswered command is given up

    // Answered: the acknowledgement puts the kept setting into the robot's holder.
    manager->responseManager()->internalPwsData->didSet = true;
    // Both lists are emptied so that the exact comparison at the end sees nothing but this
    // command's events.
    controller->events.clear();
    host->events.clear();
    EXPECT_EQ(send(ApplicationCommand::led(led)), std::vector<std::string>{"1"});
    EXPECT_EQ(manager->responseManager()->internalRobotData->ledModel, led);
    // The acknowledgement has taken the setting out, so it cannot be applied a second time.
    EXPECT_FALSE(BLELinkState::current()->takeTempLedModel());
    EXPECT_EQ(host->events, std::vector<std::string>{"robotInternalDataIsReady"});
}

TEST_F(QuellarionBLEManagerDataPathTest, EachAnswerGoesToTheControllerOrTheHostByItsData) {
    // One row gives the data, the status and the history flag, and the full lists expected on both
    // sides. An empty list is a check too: that side must hear nothing.
    struct Row {
        const char* label;
        ResponseData data;
        StatusCode status;
        bool historyReady;
        std::vector<std::string> controller;
        std::vector<std::string> host;
    };
    const StatusCode ok(StatusCode::Case::Success);
    // With a successful status the kind of data picks the receiver, and internal parameters that
    // come before the history is ready reach both sides. A failed status goes first: the live
    // state that the controller gets in the first row goes to the host as "-147" in the last, and
    // its data is not passed on.
    const std::vector<Row> rows{
        {"live state", std::make_shared<SystemDataFromPWS>(), ok, false, {"systemChangeData"}, {}},
        {"history holder",
         std::make_shared<HistoryDataFromRobot>(),
         ok,
         false,
         {"syncBLEHistoryDataToServer"},
         {}},
        {"internal parameters, history not ready",
         std::make_shared<InternalPWSParamsData>(),
         ok,
         false,
         {"NotifyHistoryDataIsReady"},
         {"robotInternalDataIsReady"}},
        {"robot parameters, history ready",
         std::make_shared<InternalRobotParamsData>(),
         ok,
         true,
         {},
         {"robotInternalDataIsReady"}},
        {"capabilities", PWSFeatureSupportList{}, ok, false, {"pwsFeaturesSupport:0"}, {}},
        {"no data", std::monostate{}, ok, false, {}, {"observeCommandsAcknolage:1"}},
        {"other data", std::int64_t{4}, ok, false, {"observeCommandsAcknolageWithData:1"}, {}},
        {"failure",
         std::make_shared<SystemDataFromPWS>(),
         StatusCode(StatusCode::Case::cantConnectToAWS),
         false,
         {},
         {"observeCommandsAcknolage:-147"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        controller->events.clear();
        host->events.clear();
        link->historyReady = row.historyReady;
        // Called directly, so no link or robot takes part. The command is the same for all rows,
        // which leaves the route to the data, the status and the history flag.
        manager->observeDataResponse(ApplicationCommand(CommandCase::temperature), row.data,
                                     row.status);
        EXPECT_EQ(controller->events, row.controller);
        EXPECT_EQ(host->events, row.host);
    }
    // Nobody to tell: nothing breaks.
    controller.reset();
    host.reset();
    // There is no list left to compare; the check is that the call returns.
    manager->observeDataResponse(ApplicationCommand(CommandCase::temperature),
                                 std::make_shared<HistoryDataFromRobot>(),
                                 StatusCode(StatusCode::Case::Success));
}

TEST_F(QuellarionBLEManagerDataPathTest, TheHostHearsTheTransportInUse) {
    const std::vector<std::pair<ConectivityType, std::string>> rows{
        {ConectivityType::ble, "ble"},
        {ConectivityType::manualBle, "ble"},
        {ConectivityType::wifi, "wifi"},
        {ConectivityType::manualWifi, "wifi"},
    };
    // The manual choices are reported under the same names as the automatic ones, and exactly
    // once.
    for (const auto& [type, heard] : rows) {
        host->events.clear();
        TransportChoice::current()->setConectivityType(type);
        manager->connectivityChanged();
        EXPECT_EQ(host->events, std::vector<std::string>{"connectivityType:" + heard});
    }
}

// The power supply joins a Wi-Fi network, then reports (or not) that it
// reaches the cloud: the switch completion the controller kept hears once.
class QuellarionBLEManagerCloudTest : public QuellarionBLEManagerDataPathTest {
  protected:
    void SetUp() override {
        QuellarionBLEManagerDataPathTest::SetUp();
        // The switch is global, so TearDown() has to turn it off again for the tests that follow.
        // With it on, the log has lines in which a secret could show.
        QuellarionApp::setIsDebugEnabled(true);
        storeSelection("K7351PVN");
        // The tests begin with a link that is already up, because the commands they send travel
        // over it.
        start(robot->identifier());
        rt.advance(2s);
        ASSERT_TRUE(manager->isConnected());
        // Starts on Bluetooth, so that a change to Wi-Fi later on can only come from the switch.
        TransportChoice::current()->setConectivityType(ConectivityType::ble);
        // The completion holds its own reference to the list. It records the flag together with
        // the code, as in "true:1" or "false:-147".
        manager->responseManager()->setSwitchConnectivityBlock(
            [heard = heard](bool ok, std::optional<StatusDictionary> status) {
                heard->push_back(std::string(ok ? "true:" : "false:") +
                                 (status && !status->empty() ? status->begin()->first : ""));
            });
    }
    void TearDown() override { QuellarionApp::setIsDebugEnabled(false); }
    // Builds the command through the validator, from named values as a caller would give them, and
    // makes sure they were accepted before the command is used.
    ApplicationCommand joinHome() {
        ValueMap credentials;
        credentials.set("networkName", "home");
        credentials.set("networkPassword", kPassword);
        const auto result =
            DeviceCommandValidator::getSetWifiCommand(ValueList{Value(credentials)});
        EXPECT_EQ(result.status.code(), "1");
        return result.command;
    }
    void expectNoSecretInTheLog() {
        // The password is looked for in hex as well, since a frame written to the log could carry
        // it in that form.
        const std::string hexPassword = "7365637265742d70617373";
        // With an empty log the loop would pass without having checked a line.
        EXPECT_FALSE(rt.systemLog().lines().empty());  // the kit did log
        for (const auto& line : rt.systemLog().lines()) {
            EXPECT_EQ(line.text.find(kPassword), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find(hexPassword), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("Network:"), std::string::npos) << line.text;
        }
    }

    static constexpr const char* kPassword = "secret-pass";
    std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
};

TEST_F(QuellarionBLEManagerCloudTest, ThePowerSupplyOnTheCloudMovesTheKitAndNoSecretIsLogged) {
    // Must be set before the command is sent. Left alone, the robot reports that it cannot reach
    // the cloud, as the next test shows.
    robot->state().cloudReachable = true;
    const auto command = joinHome();
    EXPECT_EQ(send(command), std::vector<std::string>{"1"});
    EXPECT_EQ(robot->state().joinedNetwork, std::optional<std::string>("home"));
    ASSERT_EQ(link->connects.size(), 1u);  // the move connects through the controller
    // The connect is asked for under the motor unit's name from the stored selection.
    EXPECT_EQ(link->connects[0], std::optional<std::string>("K7351PVN"));
    EXPECT_EQ(TransportChoice::current()->conectivityType(), ConectivityType::wifi);
    EXPECT_EQ(manager->responseManager()->systemData->pwsCloudStatus(),
              SystemDataFromPWS::kCloudConnected);
    // The transport is already Wi-Fi, yet the switch is not reported until the controller's
    // connect has finished.
    EXPECT_TRUE(heard->empty());

    // The test finishes the connect itself, by calling the completion that the fake link has kept.
    link->pendingConnect(true, StatusCode(StatusCode::Case::Success).dictionary(), ValueMap());
    EXPECT_EQ(*heard, std::vector<std::string>{"true:1"});
    EXPECT_EQ(link->disconnects, std::vector<bool>{false});
    EXPECT_TRUE(link->movedToCloud);
    EXPECT_NE(std::find(host->events.begin(), host->events.end(), "connectivityType:wifi"),
              host->events.end());
    // Twice the time limit, to show that the timeout does not report a failure after the success.
    rt.advance(2 * BLEResponseManager::kSwitchAnswerTimeout);
    EXPECT_EQ(heard->size(), 1u);
    expectNoSecretInTheLog();
}

TEST_F(QuellarionBLEManagerCloudTest, ThePowerSupplyThatCannotReachTheCloudFailsTheSwitchOnce) {
    EXPECT_EQ(send(joinHome()), std::vector<std::string>{"1"});
    EXPECT_TRUE(heard->empty());  // on the network, no cloud report yet
    // Joining the network did not settle the switch. The answer to this query brings the cloud
    // status, and with it the failure.
    EXPECT_EQ(send(ApplicationCommand(CommandCase::AWSconnectionStatus)),
              std::vector<std::string>{"1"});
    EXPECT_EQ(*heard, std::vector<std::string>{"false:-147"});
    EXPECT_EQ(manager->responseManager()->systemData->pwsCloudStatus(),
              SystemDataFromPWS::kCloudNotConnected);
    // The kit does not try to connect through the cloud once the power supply has reported that it
    // cannot reach it.
    EXPECT_TRUE(link->connects.empty());
    EXPECT_NE(std::find(host->events.begin(), host->events.end(), "observeCommandsAcknolage:-147"),
              host->events.end());
    // The failure has already been reported, so the time limit must not add a "-88" to it.
    rt.advance(2 * BLEResponseManager::kSwitchAnswerTimeout);
    EXPECT_EQ(heard->size(), 1u);
    expectNoSecretInTheLog();
}

TEST_F(QuellarionBLEManagerCloudTest, APowerSupplyThatNeverReportsTheCloudFailsTheSwitchInTime) {
    // Every try of the cloud-status query goes unanswered.
    for (int i = 0; i < 3; ++i) {
        // The fault is injected three times and names the profile and command number to be
        // silenced, so other commands are still answered.
        sim::AnswerFault fault{};
        fault.kind = sim::AnswerFault::Kind::noAnswer;
        fault.profile = 0xFFFE;
        fault.command = 0xDF;
        robot->inject(fault);
    }
    (void)send(ApplicationCommand(CommandCase::AWSconnectionStatus));
    // send() has already let 1 s pass, so with the full limit added the time since the query is
    // past it.
    rt.advance(BLEResponseManager::kSwitchAnswerTimeout);
    // "-88" is the code for silence, apart from the "-147" of a power supply that does report and
    // has no cloud.
    EXPECT_EQ(*heard, std::vector<std::string>{"false:-88"});
    rt.advance(2 * BLEResponseManager::kSwitchAnswerTimeout);
    EXPECT_EQ(heard->size(), 1u);
}

}  // namespace
}  // namespace quellarion::testing
