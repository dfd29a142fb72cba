// The public robot controller end to end against the robot simulator on the
// simulated radio and the maker-server simulator over HTTPS, on the manual clock.
#include "quellarion/QuellarionRobotController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/LoginManagerInternal.h"
#include "controller/QuellarionRobotControllerCore.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/session/TransportChoice.h"
#include "platform/AppLifecycle.h"
#include "platform/Reachability.h"
#include "platform/sim/SimulatedReachability.h"
#include "quellarion/QuellarionRuntime.h"
#include "system/ControllerTestBed.h"

namespace quellarion::testing {
namespace {

using Bed = ControllerTestBed;

// Each test owns one bed, and the controller is reached through a static accessor, so two beds
// must not overlap. A test that needs other options or a fresh state resets the old bed first and
// then builds the next; a plain assignment from make_unique would construct the new one while the
// old still lived.
class ControllerSystemTest : public ::testing::Test {
  protected:
    // The host is set before the first settle, so whatever the controller reports on getting a
    // delegate has already been delivered when a test body starts. If the bed is not ready, the
    // fatal failure here keeps the test body from running.
    void SetUp() override {
        bed.reset();
        bed = std::make_unique<Bed>();
        ASSERT_TRUE(bed->ready());
        Bed::controller().setDelegate(host);
        bed->settle();
    }
    // Takes the bed down while the host still exists. Left to the destructor, the host member
    // would be released first, since members go in reverse order of declaration.
    void TearDown() override { bed.reset(); }
    // A fresh bed whose power supply answers 30 ms each way, with the robot
    // selected and its features cached (the host hears the connection at once).
    void useSlowLink() {
        // The ASSERT below returns only from this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop as well. Nothing is settled here: the caller decides
        // when simulated time moves.
        sim::RobotSimulator::Config slowLink;
        slowLink.latency = 30ms;
        bed.reset();
        bed = std::make_unique<Bed>(Bed::Options{.robot = slowLink});
        ASSERT_TRUE(bed->ready());
        // A new recorder, so events heard on the bed from SetUp do not count in the test.
        host = std::make_shared<RecordingHost>();
        Bed::controller().setDelegate(host);
        bed->storeSelection();
        bed->cacheFeatures(kFeaturesJson);
    }

    std::unique_ptr<Bed> bed;
    // Tests that rebuild the bed in a loop replace this too where they compare counts or event
    // lists; otherwise the events of one row would add to those of the next.
    std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>();
};

// ---------------------------------------------------------------- connecting

TEST_F(ControllerSystemTest, ConnectCompletesOnceThenRunsTheStatusBurstInOrder) {
    bed->storeSelection();
    const auto connected = bed->connect();
    // codes() holds one string per completion, so comparing it with a one-element list checks two
    // things: the completion came exactly once, and it carried this code. Several codes in a
    // single completion are joined by a comma, as in "-163,1". The ASSERT also guards the calls[0]
    // accesses that follow.
    ASSERT_EQ(connected.codes(), std::vector<std::string>{"1"});
    EXPECT_TRUE(connected.calls[0].success);
    ASSERT_TRUE(connected.calls[0].robot);
    const Value* name = connected.calls[0].robot->find("name");
    ASSERT_TRUE(name && name->text());
    EXPECT_EQ(*name->text(), kMotorUnit);

    // The order matters as much as the content: the check below compares position by position, so
    // a reordered burst fails even if the same seven commands are sent.
    const std::vector<CommandCase> burst{CommandCase::timeZone,
                                         CommandCase::realTimeClock,
                                         CommandCase::getPWSSupportFeatures,
                                         CommandCase::readInternalParamsPWS,
                                         CommandCase::readInternalsParams,
                                         CommandCase::systemStatus07,
                                         CommandCase::temperature};
    auto received = bed->robotCommands();
    // Needed before the iterator arithmetic below, which would run past the end of a shorter list.
    // More commands may follow the burst, so only the first seven are compared; the 7 has to
    // change together with the list above.
    ASSERT_GE(received.size(), burst.size());
    EXPECT_EQ(std::vector<CommandCase>(received.begin(), received.begin() + 7), burst);
    // The features came from the server only, and the robot was not listed by
    // a scanner: no cloud-status question.
    EXPECT_EQ(bed->robotReceived(CommandCase::AWSconnectionStatus), 0u);

    // What the host heard: the link, then the state after its transport.
    EXPECT_LT(host->indexOf("connectionStatus:connect"), host->indexOf("observeSystemState"));
    EXPECT_LT(host->indexOf("connectivityType:ble"), host->indexOf("observeSystemState"));
    EXPECT_EQ(host->pwsReports, 1);
    // A lower bound, unlike the exact counts around it: the test does not fix how often the host
    // is told.
    EXPECT_GE(host->count("internalDataIsReady"), 1u);
    EXPECT_EQ(host->temperatureAcks, 1);
    ASSERT_TRUE(host->temperature && host->temperature->map());
    EXPECT_TRUE(host->temperature->map()->find("temperature"));
    EXPECT_EQ(Bed::controller().getConnectionStatus(), RobotConnectionStatus::connect);

    const ValueMap internal = Bed::controller().getRobotInternalData();
    EXPECT_TRUE(internal.find("RobotInternalParameters"));
    EXPECT_TRUE(internal.find("PWSInternalParameters"));

    // One more simulated minute gives a second completion the time to show up. At one reading
    // every 5 s it also holds about 12 signal readings, so the bound of 10 below leaves room for
    // two.
    bed->rt->advance(60s);
    EXPECT_EQ(connected.calls.size(), 1u);
    EXPECT_GE(host->rssis, 10);  // every 5 s
}

TEST_F(ControllerSystemTest, TheBurstWaitsForThePowerSuppliesSubscriptionNotForATimeout) {
    ASSERT_NO_FATAL_FAILURE(useSlowLink());
    bed->settle();
    Completions connected;
    // Calls the controller directly instead of using the bed's connect(), so that the loop below
    // can move the clock itself and measure how long the state takes.
    Bed::controller().connectToRobot(bed->robot->identifier(), connected.connect());
    auto& clock = bed->rt->runtime().clock();
    const auto start = clock.now();
    // The manual clock moves only through advance(), so the 10 ms step is the resolution of the
    // measurement. The 10 s limit ends the loop if no state ever arrives. With 30 ms each way a
    // round trip takes 60 ms, so the 1 s allowed below has room for some 16 of them yet stays well
    // under a single 4 s timeout.
    while (host->count("observeSystemState") == 0 && clock.now() - start < 10s) {
        bed->rt->advance(10ms);
    }
    ASSERT_EQ(connected.codes(), std::vector<std::string>{"1"});
    // A first read sent before the power supply listens is lost and costs its
    // 4 s timeout; sent after, the state follows within a few round trips.
    EXPECT_LT(clock.now() - start, 1s);
    ASSERT_FALSE(bed->robotCommands().empty());
    EXPECT_EQ(bed->robotCommands().front(), CommandCase::timeZone);
}

TEST_F(ControllerSystemTest, FeaturesCachedChangedOrFailedGiveExactlyOneConnectCompletion) {
    // One combination of cached features and server behaviour, with what the host and the robot
    // must then have seen.
    struct Row {
        const char* label;
        std::optional<std::string> cache;
        bool serverFails;
        std::string codes;                        // of the one completion
        std::vector<std::string> featureReports;  // robotFeaturesDidChange, in order
        std::size_t cloudQuestions;               // the first connection with a cache asks
    };
    // With a cache, the first report is the cached features, and a second follows only where the
    // server's differ: {"1", "1"} against {"1"}. Without one, the host first hears "-163:empty".
    // When the server fails too, the single completion carries both codes, "-163,1", and still
    // counts as a success, because the link itself is up.
    const std::vector<Row> rows{
        {"no cache, server answers", std::nullopt, false, "1", {"-163:empty", "1"}, 0},
        {"cache equal to the server's", std::string(kFeaturesJson), false, "1", {"1"}, 1},
        {"cache differs from the server's",
         std::string(kTemperatureOnlyJson),
         false,
         "1",
         {"1", "1"},
         1},
        {"cache, server fails", std::string(kFeaturesJson), true, "1", {"1"}, 1},
        {"no cache, server fails", std::nullopt, true, "-163,1", {"-163:empty"}, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bed.reset();
        bed = std::make_unique<Bed>();
        ASSERT_TRUE(bed->ready());
        host = std::make_shared<RecordingHost>();
        // The cache has to be in place before the selection is stored and the host is set, as it
        // would be from an earlier run.
        if (row.cache) {
            bed->cacheFeatures(*row.cache);
        }
        if (row.serverFails) {
            // The failure is scripted for every request to this endpoint, so asking again cannot
            // turn the row into a success.
            bed->server->scriptAlways(sim::endpoint::kGetFeatures, sim::ScriptedReply::http(500));
        }
        bed->storeSelection();
        Bed::controller().setDelegate(host);
        bed->settle();
        // Drops what was reported between setting the host and connecting, so the comparison below
        // sees the reports of the connection alone.
        host->featureReports.clear();

        const auto connected = bed->connect();
        // The extra 30 s would reveal a second completion, a second burst or a late feature
        // report, all of which the exact comparisons below reject.
        bed->settle(30s);
        ASSERT_EQ(connected.codes(), std::vector<std::string>{row.codes});
        EXPECT_TRUE(connected.calls[0].success);
        EXPECT_EQ(host->featureReports, row.featureReports);
        // One burst, one cloud-status question at most.
        EXPECT_EQ(bed->robotReceived(CommandCase::systemStatus07), 1u);
        EXPECT_EQ(bed->robotReceived(CommandCase::AWSconnectionStatus), row.cloudQuestions);
    }
}

TEST_F(ControllerSystemTest, FailedConnectionsCompleteOnceWithTheirStatus) {
    // One way for a connection to fail. arrange brings the bed into that state and returns the
    // identifier to connect to; code is what the one completion must carry.
    struct Row {
        const char* label;
        std::function<std::optional<std::string>(Bed&)> arrange;
        std::string code;
    };
    // In the first row the robot is selected and its identifier is valid, so only the missing user
    // can explain -93. A malformed identifier and a robot that does not advertise end in the same
    // code, -98, while a radio that is off has its own, -101.
    const std::vector<Row> rows{
        {"nobody signed in",
         [](Bed& b) {
             QuellarionLoginManager::logout();
             b.storeSelection();
             return std::optional<std::string>(b.robot->identifier());
         },
         "-93"},
        {"identifier not a UUID", [](Bed&) { return std::optional<std::string>("robot-1"); },
         "-98"},
        {"robot not in range",
         [](Bed& b) {
             b.storeSelection();
             b.robot->device().setAdvertising(false);
             return std::optional<std::string>(b.robot->identifier());
         },
         "-98"},
        {"Bluetooth off",
         [](Bed& b) {
             b.storeSelection();
             b.rt->radio().setPowerState(platform::BleManagerState::poweredOff);
             return std::optional<std::string>(b.robot->identifier());
         },
         "-101"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bed.reset();
        bed = std::make_unique<Bed>();
        ASSERT_TRUE(bed->ready());
        const auto id = row.arrange(*bed);
        Completions completions;
        Bed::controller().connectToRobot(id, completions.connect());
        EXPECT_TRUE(completions.calls.empty());  // never inside the call
        bed->runUntil([&] { return !completions.calls.empty(); }, 10000ms, 1s);
        // Waits on after the first completion, so a timeout that fires later and completes the
        // connect again would be caught by the exact comparison below.
        bed->rt->advance(60s);
        ASSERT_EQ(completions.codes(), std::vector<std::string>{row.code});
        EXPECT_FALSE(completions.calls[0].success);
        EXPECT_FALSE(completions.calls[0].robot);
        // No row got as far as sending the robot a command.
        EXPECT_TRUE(bed->robot->commands().empty());
    }
}

// The server and the stored selection both name OLDMU, while the robot that answers over Bluetooth
// is kMotorUnit. The connection must succeed all the same and send exactly one switch request,
// naming the unit that was actually met.
TEST_F(ControllerSystemTest, AConnectionToAnotherMotorUnitSwitchesItOnTheServer) {
    bed.reset();
    bed = std::make_unique<Bed>(Bed::Options{.serverMotorUnit = "OLDMU"});
    ASSERT_TRUE(bed->ready());
    // The server has to know the robot's motor unit and hold it as free for the switch to be
    // possible, so it is added as a second robot with its own id and serial number.
    sim::SimRobot spare;  // the robot's motor unit, free on the server
    spare.internalId = 2;
    spare.serialNumber = "SPARE1";
    spare.motorUnit = kMotorUnit;
    spare.isFree = "Y";
    bed->server->addRobot(spare);
    // The serial number stays the usual one; only the motor unit differs from the robot's.
    bed->storeSelection(kSerial, "OLDMU");
    const auto connected = bed->connect();
    ASSERT_EQ(connected.codes(), std::vector<std::string>{"1"});
    EXPECT_TRUE(connected.calls[0].success);
    const auto switched = bed->server->requests(sim::endpoint::kSwitchMU);
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0].field("esernum"), std::optional<std::string>(kMotorUnit));
}

TEST_F(ControllerSystemTest, ANewerConnectReplacesTheWaitingOneWhichFailsOnce) {
    bed->storeSelection();
    Completions first;
    Completions second;
    // No simulated time passes between the two calls, so the first connect is still waiting when
    // the second arrives.
    Bed::controller().connectToRobot(bed->robot->identifier(), first.connect());
    Bed::controller().connectToRobot(bed->robot->identifier(), second.connect());
    bed->runUntil([&] { return !second.calls.empty(); });
    // Both requests are for the same robot, so the link that comes up could be taken for the first
    // one's as well. A minute more shows that the replaced completion is not called again.
    bed->settle(60s);
    ASSERT_EQ(first.codes(), std::vector<std::string>{"-95"});
    EXPECT_FALSE(first.calls[0].success);
    ASSERT_EQ(second.codes(), std::vector<std::string>{"1"});
    EXPECT_TRUE(second.calls[0].success);
}

TEST_F(ControllerSystemTest, ADisconnectionWhileTheFeaturesAreFetchedFailsTheConnectOnce) {
    // Holding back the server's reply keeps the connect in the state between link up and features
    // known, which would otherwise pass too quickly to disconnect in.
    bed->server->script(sim::endpoint::kGetFeatures, sim::ScriptedReply::heldUntilReleased());
    bed->storeSelection();
    Completions connected;
    Bed::controller().connectToRobot(bed->robot->identifier(), connected.connect());
    // The link has to be up before the test goes on: disconnecting earlier would exercise a
    // different path, a connection that never got its link.
    ASSERT_TRUE(bed->runUntil([&] {
        return bed->rt->radio().powerState() == platform::BleManagerState::poweredOn &&
               Bed::controller().getConnectionStatus() == RobotConnectionStatus::connect;
    }));
    ASSERT_TRUE(connected.calls.empty());  // still waiting for the features
    Completions disconnected;
    Bed::controller().disconnectFromRobot(disconnected.disconnect());
    bed->runUntil([&] { return !disconnected.calls.empty() && !connected.calls.empty(); });
    // The features arrive only now, after both completions have been called. The late reply must
    // neither complete the connect a second time nor turn its failure into a success.
    bed->server->release();
    bed->settle(30s);
    EXPECT_EQ(disconnected.codes(), std::vector<std::string>{"1"});
    ASSERT_EQ(connected.codes(), std::vector<std::string>{"-95"});
    EXPECT_FALSE(connected.calls[0].success);
}

// ---------------------------------------------------------------- commands

TEST_F(ControllerSystemTest, CommandsAreGatedByTheConnectionState) {
    // One state of the bed, one command and the code expected for it. An empty args stands for a
    // command sent without arguments.
    struct Row {
        const char* label;
        std::function<void(Bed&)> arrange;
        AppCommand command;
        std::optional<ValueList> args;
        std::string code;
    };
    // The first and third rows are not connected either, yet they answer -93 and -82, not -92: a
    // missing user and a radio that is off take precedence over the missing connection. Once
    // connected, the arguments decide: "floor" is accepted, "cove" gives -161 as a mode the
    // features do not offer, and "soon" gives -90 because it is not a usable delay.
    const std::vector<Row> rows{
        {"nobody signed in", [](Bed&) { QuellarionLoginManager::logout(); },
         AppCommand::temperature, std::nullopt, "-93"},
        {"not connected", [](Bed&) {}, AppCommand::temperature, std::nullopt, "-92"},
        {"Bluetooth off",
         [](Bed& b) { b.rt->radio().setPowerState(platform::BleManagerState::poweredOff); },
         AppCommand::temperature, std::nullopt, "-82"},
        {"connected", [](Bed& b) { b.storeSelection(), b.connect(); }, AppCommand::setCleaningMode,
         ValueList{Value("floor")}, "1"},
        {"connected, mode the robot lacks", [](Bed& b) { b.storeSelection(), b.connect(); },
         AppCommand::setCleaningMode, ValueList{Value("cove")}, "-161"},
        {"connected, invalid arguments", [](Bed& b) { b.storeSelection(), b.connect(); },
         AppCommand::setDelayTime, ValueList{Value("soon")}, "-90"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bed.reset();
        bed = std::make_unique<Bed>();
        ASSERT_TRUE(bed->ready());
        row.arrange(*bed);
        bed->settle();
        Completions sent;
        Bed::controller().sendCommand(row.command, row.args, sent.status());
        // As with connecting, the status is never delivered inside the call itself, not even for a
        // command that is refused.
        EXPECT_TRUE(sent.calls.empty());
        bed->settle(30s);
        EXPECT_EQ(sent.codes(), std::vector<std::string>{row.code});

        // The one-time path must pass the same gates and give the same code in each row.
        Completions oneTime;
        Bed::controller().sendOneTimeBLECommand(row.command, row.args, oneTime.status());
        bed->settle(30s);
        EXPECT_EQ(oneTime.codes(), std::vector<std::string>{row.code});
    }
}

TEST_F(ControllerSystemTest,
       AOneTimeCommandWhoseSwitchToBluetoothFailsAnswersOnceAndKeepsTheChoice) {
    // Puts a scripted transport in place of the cloud link. The test sets its status and answers
    // its pending requests by hand.
    auto cloud = bed->rt->install<ScriptedCloudTransport>();
    cloud->status = RobotConnectionStatus::connect;
    // Changes to the transport choice are made on the controller's queue, here and in the other
    // tests, because that is where the controller's own work runs.
    bed->rt->queue().sync(
        [] { TransportChoice::current()->setConectivityType(ConectivityType::manualWifi); });
    // No robot selected for Bluetooth: the switch cannot connect it.
    Completions sent;
    Bed::controller().sendOneTimeBLECommand(AppCommand::temperature, std::nullopt, sent.status());
    bed->runUntil([&] { return !sent.calls.empty(); }, 10000ms, 1s);
    bed->settle(60s);
    ASSERT_EQ(sent.calls.size(), 1u);
    // Looks for the code inside the status and not for an exact match, since the switch back to
    // the cloud may add codes of its own to the same dictionary.
    EXPECT_TRUE(sent.calls[0].status.count("-98"));
    // The failed switch must leave the user's choice as it was, and the next check shows that the
    // command was not sent through the cloud instead.
    EXPECT_EQ(bed->rt->queue().sync([] { return TransportChoice::current()->conectivityType(); }),
              ConectivityType::manualWifi);
    EXPECT_TRUE(cloud->commands.empty());
}

// From the cloud, the one-time command goes out over the Bluetooth link once
// the power supply listens on it: its first send reaches the robot, and the
// host's one status is the command's own with the switch back's.
TEST_F(ControllerSystemTest, AOneTimeCommandFromTheCloudIsSentOnceThePowerSupplyListens) {
    ASSERT_NO_FATAL_FAILURE(useSlowLink());
    auto cloud = bed->rt->install<ScriptedCloudTransport>();
    cloud->status = RobotConnectionStatus::connect;
    // Nothing has connected on this bed yet, so the stored selection is loaded into the core by
    // hand. The transport is then set to the cloud, which makes the one-time command start from
    // there.
    bed->rt->queue().sync([] {
        QuellarionRobotControllerCore::setSelectedRobotServerModel(
            QuellarionRobotControllerCore::getSelectedModelFromLocal());
        TransportChoice::current()->setConectivityType(ConectivityType::wifi);
    });
    bed->settle();

    auto& clock = bed->rt->runtime().clock();
    const auto start = clock.now();
    Completions sent;
    Bed::controller().sendOneTimeBLECommand(AppCommand::setCleaningMode, ValueList{Value("floor")},
                                            sent.status());
    std::optional<platform::Clock::duration> reached;
    // Runs until the host has its status and the robot has the command, whichever comes last, or
    // for 60 s at most. The command is expected first, but the loop does not depend on that order.
    while ((sent.calls.empty() || !reached) && clock.now() - start < 60s) {
        bed->rt->advance(10ms);
        // exchange empties the slot before the callback runs, so each request is answered once,
        // and a new request made from within the callback is not wiped out afterwards.
        if (auto done = std::exchange(cloud->pendingDisconnect, nullptr)) {
            // The status changes before the callback is called, so code that reads the transport's
            // status from inside it already finds the link closed.
            cloud->status = RobotConnectionStatus::disconnect;  // the cloud closes when asked
            done(true, StatusCode(StatusCode::Case::Success).dictionary());
        }
        // Keeps the time of the first arrival only, to within the 10 ms step of the loop.
        if (!reached && bed->robotReceived(CommandCase::navigateMethodCleanMode) > 0) {
            reached = clock.now() - start;
        }
    }
    bed->settle(30s);
    ASSERT_EQ(sent.calls.size(), 1u);
    EXPECT_TRUE(sent.calls[0].status.count("1")) << sent.codes()[0];
    EXPECT_FALSE(sent.calls[0].status.count("-94")) << sent.codes()[0];
    // A resend by the queue would make this two, even if the first send had also arrived.
    EXPECT_EQ(bed->robotReceived(CommandCase::navigateMethodCleanMode), 1u);
    ASSERT_TRUE(reached);
    EXPECT_LT(*reached, 4s) << "the first send reached the robot, not the queue's retry";
}

TEST_F(ControllerSystemTest, AHostWithoutStatusCallbacksStillDrivesTheRobot) {
    bed->storeSelection();
    bed->connect();
    const auto before = bed->robotReceived(CommandCase::navigateMethodCleanMode);
    // A null callback must not stop the command from going out: the robot's count rises by exactly
    // one.
    Bed::controller().sendCommand(AppCommand::setCleaningMode, ValueList{Value("floor")}, nullptr);
    bed->settle();
    EXPECT_EQ(bed->robotReceived(CommandCase::navigateMethodCleanMode), before + 1);
}

// ---------------------------------------------------------------- reports

TEST_F(ControllerSystemTest,
       TheForegroundBurstReachesTheHostWithoutRepeatingUnchangedCapabilities) {
    bed->storeSelection();
    bed->connect();
    // The baseline for the check at the end: connecting has already reported the capabilities
    // once.
    ASSERT_EQ(host->pwsReports, 1);
    const auto states = host->count("observeSystemState");
    QuellarionRuntime::applicationWillEnterForeground();
    bed->settle();
    // The simulator counts over the whole life of the bed: one from the connection's burst and one
    // from coming to the foreground.
    EXPECT_EQ(bed->robotReceived(CommandCase::systemStatus07), 2u);
    EXPECT_EQ(bed->robotReceived(CommandCase::getPWSSupportFeatures), 2u);
    EXPECT_GT(host->count("observeSystemState"), states);
    EXPECT_EQ(host->pwsReports, 1);  // the same list: no report
}

TEST_F(ControllerSystemTest, ATemperatureReadingShowsWhatTheFeaturesAllow) {
    bed.reset();
    // The server offers the temperature feature alone and nothing is cached, so these features are
    // what the reading in the connection's burst is shown by.
    bed = std::make_unique<Bed>(Bed::Options{.featuresJson = kTemperatureOnlyJson});
    ASSERT_TRUE(bed->ready());
    host = std::make_shared<RecordingHost>();
    Bed::controller().setDelegate(host);
    bed->storeSelection();
    bed->connect();
    ASSERT_TRUE(host->temperature && host->temperature->map());
    EXPECT_TRUE(host->temperature->map()->find("temperature"));
}

TEST_F(ControllerSystemTest, HistoryBlocksQueueTheNextRequestOrStoreTheRecord) {
    bed->storeSelection();
    bed->connect();
    // The core is fetched on its queue, and the reports below are handed to it there too,
    // bypassing the radio.
    const auto core = bed->rt->queue().sync([] { return QuellarionRobotControllerCore::shared(); });

    // The next request the robot receives after each report (the link's own
    // upload may go on after it).
    const auto nextAfter = [&](const std::shared_ptr<HistoryDataFromRobot>& report) {
        // Remembers how many commands the robot had, so received[before] is the first new one. If
        // none was added, that index would be past the end, and unknown stands for "nothing was
        // sent".
        const auto before = bed->robotCommands().size();
        bed->rt->queue().sync([&] { core->syncBLEHistoryDataToServer(report); });
        bed->settle();
        const auto received = bed->robotCommands();
        return received.size() > before ? received[before] : CommandCase::unknown;
    };
    // A count that was never set and a count of zero mean different things. Without a count the
    // amount is asked for, with 3 pending the next record is requested, and with 0 the upload is
    // over and nothing more is sent.
    EXPECT_EQ(nextAfter(std::make_shared<HistoryDataFromRobot>()), CommandCase::syncDataAmount);
    auto pending = std::make_shared<HistoryDataFromRobot>();
    pending->numberOfPendingData = 3;
    EXPECT_EQ(nextAfter(pending), CommandCase::getSystemData);
    auto finished = std::make_shared<HistoryDataFromRobot>();
    finished->numberOfPendingData = 0;
    EXPECT_EQ(nextAfter(finished), CommandCase::unknown);

    auto record = std::make_shared<HistoryDataFromRobot>();
    record->systemData = std::string(40, 'a');
    bed->rt->queue().sync([&] { core->syncBLEHistoryDataToServer(record); });
    // Read without settling first, so the record must have been stored within the call itself. The
    // list has 126 entries for a text of 40 characters, so its length does not follow the text one
    // for one.
    const auto stored = bed->rt->defaults().list("lastSystemDataRecordKey");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), 126u);
    // The core clears the data on the caller's own object, which it shares through the pointer.
    EXPECT_FALSE(record->systemData);
}

// ---------------------------------------------------------------- disconnecting

TEST_F(ControllerSystemTest, DisconnectForgetsTheRobotAndTheNextSessionStartsClean) {
    bed->storeSelection();
    ASSERT_EQ(bed->connect().codes(), std::vector<std::string>{"1"});
    // Leaves only the report caused by the disconnection, which tells the host that there are no
    // features any more.
    host->featureReports.clear();

    Completions disconnected;
    Bed::controller().disconnectFromRobot(disconnected.disconnect());
    bed->settle(30s);
    ASSERT_EQ(disconnected.codes(), std::vector<std::string>{"1"});
    EXPECT_TRUE(disconnected.calls[0].success);
    // Both stored keys have to go. If one stayed behind, part of the old selection would outlive
    // the disconnection.
    EXPECT_FALSE(bed->rt->defaults().contains(QuellarionBLEManager::kSelectedServerModel));
    EXPECT_FALSE(bed->rt->defaults().contains(QuellarionBLEManager::kSelectedUUID));
    EXPECT_EQ(host->featureReports, std::vector<std::string>{"-163:empty"});
    EXPECT_EQ(Bed::controller().getConnectionStatus(), RobotConnectionStatus::disconnect);

    // One recorder takes both answers, a command's status and a disconnection's. Without a robot
    // each is refused with -92, so the expected list has two equal entries and does not depend on
    // which came first.
    Completions after;
    Bed::controller().sendCommand(AppCommand::temperature, std::nullopt, after.status());
    Bed::controller().disconnectFromRobot(after.disconnect());
    bed->settle();
    EXPECT_EQ(after.codes(), (std::vector<std::string>{"-92", "-92"}));

    // The next session: its own completion, its own burst, nothing of the last.
    bed->storeSelection();
    // The selection had to be stored again for this, since the disconnection erased it.
    const auto again = bed->connect();
    ASSERT_EQ(again.codes(), std::vector<std::string>{"1"});
    // Two over both sessions: one burst each, with nothing repeated or left over from the first.
    EXPECT_EQ(bed->robotReceived(CommandCase::systemStatus07), 2u);
    bed->settle(60s);
    EXPECT_EQ(disconnected.calls.size(), 1u);
    EXPECT_EQ(again.calls.size(), 1u);
}

TEST_F(ControllerSystemTest, TheRobotsFaultsCallEveryCompletionOnce) {
    // One fault in the robot's answer, and whether it also costs the link.
    struct Row {
        const char* label;
        sim::AnswerFault fault;
        bool linkLost;
    };
    // only() limits each fault to one kind of answer. The 10 s delay is longer than the 4 s a
    // command waits, so the late answer arrives when its command has already timed out.
    const std::vector<Row> rows{
        {"lost answer", sim::AnswerFault::noAnswerAtAll().only(0xFFF8, 0x09), false},
        {"dropped notification", sim::AnswerFault::dropNotificationAt(0).only(0xFFF8, 0x09), false},
        {"corrupted answer", sim::AnswerFault::corruptAt(8).only(0xFFF8, 0x09), false},
        {"late answer", sim::AnswerFault::delayedBy(10s).only(0xFFF8, 0x09), false},
        {"disconnect mid-command", sim::AnswerFault::disconnectAfter(0).only(0xFFF8, 0x09), true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bed.reset();
        bed = std::make_unique<Bed>();
        ASSERT_TRUE(bed->ready());
        host = std::make_shared<RecordingHost>();
        Bed::controller().setDelegate(host);
        bed->storeSelection();
        ASSERT_EQ(bed->connect().codes(), std::vector<std::string>{"1"});
        const auto acksBefore = host->temperatureAcks;

        // Injected after the connection is complete, so the connection's own burst, which reads
        // the temperature as well, is not affected.
        bed->robot->inject(row.fault);
        Completions sent;
        Bed::controller().sendCommand(AppCommand::temperature, std::nullopt, sent.status());
        bed->settle(60s);
        // The status is "1" even when no answer ever comes or the link drops, so it tells the host
        // that the command was accepted, not that the robot replied.
        ASSERT_EQ(sent.codes(), std::vector<std::string>{"1"});
        // At most one reading may reach the host. Some rows deliver none, but a repeated or late
        // answer must not be reported twice.
        EXPECT_LE(host->temperatureAcks, acksBefore + 1);

        if (row.linkLost) {
            EXPECT_EQ(Bed::controller().getConnectionStatus(), RobotConnectionStatus::disconnect);
            EXPECT_EQ(host->events.back(), "connectionStatus:disconnect");
        }
        // Whatever happened, the robot can be disconnected and connected again.
        Completions disconnected;
        Bed::controller().disconnectFromRobot(disconnected.disconnect());
        bed->settle(30s);
        // Only the number of completions is checked, because the code depends on whether the fault
        // has already taken the link down.
        EXPECT_EQ(disconnected.calls.size(), 1u);
        bed->storeSelection();
        const auto again = bed->connect();
        EXPECT_EQ(again.codes(), std::vector<std::string>{"1"});
        bed->settle(60s);
        // Checked again after a complete second session, so that nothing left from the faulty
        // command can call its old callback.
        EXPECT_EQ(sent.calls.size(), 1u);
        EXPECT_EQ(again.calls.size(), 1u);
    }
}

// ---------------------------------------------------------------- the cloud path

TEST_F(ControllerSystemTest, AFailedDisconnectionKeepsTheRobotWhileTheLinkMayBeUp) {
    // The cloud refuses to disconnect in both rows; they differ only in the status it shows
    // afterwards, which decides whether the selection survives.
    struct Row {
        const char* label;
        RobotConnectionStatus afterFailure;
        bool keptSelection;
    };
    const std::vector<Row> rows{
        {"link still up", RobotConnectionStatus::connect, true},
        {"link gone", RobotConnectionStatus::disconnect, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        bed.reset();
        bed = std::make_unique<Bed>();
        ASSERT_TRUE(bed->ready());
        auto cloud = bed->rt->install<ScriptedCloudTransport>();
        cloud->status = RobotConnectionStatus::connect;
        bed->rt->queue().sync(
            [] { TransportChoice::current()->setConectivityType(ConectivityType::wifi); });
        bed->storeSelection();
        Completions disconnected;
        Bed::controller().disconnectFromRobot(disconnected.disconnect());
        bed->settle();
        // The request must have reached the transport, because its callback is called by hand
        // below.
        ASSERT_TRUE(cloud->pendingDisconnect);
        // Set before the refusal is delivered, since the controller looks at the link's status
        // while it handles the failure.
        cloud->status = row.afterFailure;
        bed->rt->queue().sync([&] {
            cloud->pendingDisconnect(false,
                                     StatusCode::failToDisconnectFromRobot("wifi").dictionary());
        });
        // The host gets the same failure in both rows, and without another settle. Only the stored
        // selection tells them apart: a link that may still be up needs its robot for another
        // attempt.
        ASSERT_EQ(disconnected.codes(), std::vector<std::string>{"-89"});
        EXPECT_EQ(bed->rt->defaults().contains(QuellarionBLEManager::kSelectedServerModel),
                  row.keptSelection);
    }
}

TEST_F(ControllerSystemTest, ACloudConnectionReportsOnceAndAsksForTheStatusOnEachMoveToConnected) {
    auto cloud = bed->rt->install<ScriptedCloudTransport>();
    bed->rt->queue().sync(
        [] { TransportChoice::current()->setConectivityType(ConectivityType::wifi); });
    bed->storeSelection();
    Completions connected;
    Bed::controller().connectToRobot(std::nullopt, connected.connect());
    bed->settle();
    // No identifier was passed, so the motor unit the cloud is asked for comes from the stored
    // selection.
    ASSERT_EQ(cloud->connects, std::vector<std::optional<std::string>>{std::string(kMotorUnit)});
    cloud->status = RobotConnectionStatus::connect;
    const auto model = std::make_shared<BLEScannedRobotModel>(
        kMotorUnit, nullptr, StatusCode(StatusCode::Case::Success));
    bed->rt->queue().sync([&] {
        cloud->pendingConnect(true, StatusCode(StatusCode::Case::Success).dictionary(), model);
    });
    bed->runUntil([&] { return !connected.calls.empty(); });
    bed->settle(30s);
    // No serial number in the model: the features fetch fails at once.
    ASSERT_EQ(connected.codes(), std::vector<std::string>{"-163,1"});
    EXPECT_TRUE(connected.calls[0].success);
    // The completed connection asked for the status once, the starting point for the counts below.
    EXPECT_EQ(cloud->statusRequests, 1);

    // Each move into the connected state asks once; repeated reports do not.
    const auto delegate = cloud->dataDelegate.lock();
    // The transport holds its delegate weakly, so it has to be locked, and a null here would mean
    // that the controller never registered itself.
    ASSERT_TRUE(delegate);
    bed->rt->queue().sync([&] {
        delegate->connectionStatusChange(RobotConnectionStatus::connect);
        delegate->connectionStatusChange(RobotConnectionStatus::connect);
    });
    // Two reports of the same state raise the count from 1 to 2, not to 3: only the first is taken
    // as a move.
    EXPECT_EQ(cloud->statusRequests, 2);
    // The report passed in still says connect while the transport says connectionError. The host
    // hears the error, so the controller goes by the transport's own status and not by the
    // argument. This leaves the connected state, and the next report therefore counts as a new
    // move, from 2 to 3.
    cloud->status = RobotConnectionStatus::connectionError;
    bed->rt->queue().sync(
        [&] { delegate->connectionStatusChange(RobotConnectionStatus::connect); });
    cloud->status = RobotConnectionStatus::connect;
    bed->rt->queue().sync(
        [&] { delegate->connectionStatusChange(RobotConnectionStatus::connect); });
    EXPECT_EQ(cloud->statusRequests, 3);
    EXPECT_EQ(host->count("connectionStatus:connectionError"), 1u);
}

// ---------------------------------------------------------------- mended faults

TEST(ControllerMendedFaultsTest, ComingToTheForegroundBeforeConfigureDoesNothing) {
    // The kit is left unconfigured, although a robot is already selected as it would be from an
    // earlier run.
    Bed bed(Bed::Options{.configure = false});
    ASSERT_TRUE(bed.ready());
    bed.storeSelection();
    ScopedFatalCatcher catcher;
    // The core is created first, so the foreground call finds a controller that exists but was
    // never configured.
    EXPECT_NO_THROW({
        bed.rt->queue().sync([] { QuellarionRobotControllerCore::shared(); });
        QuellarionRuntime::applicationWillEnterForeground();
        bed.settle();
    });
    EXPECT_TRUE(bed.robot->commands().empty());
}

TEST(ControllerMendedFaultsTest, AMonitorThatCannotStartLeavesTheNetworkReachable) {
    struct Row {
        const char* label;
        bool failStart;
        bool reachable;
        std::string code;
    };
    // A monitor that fails to start says nothing about the network, so the connect goes ahead and
    // fails later, at the link. Only a monitor that runs and reports no network stops it with
    // -100.
    const std::vector<Row> rows{
        // On to the cloud link (none here), whose failure comes with the features'.
        {"monitor failed to start", true, true, "-163,-95"},
        {"monitor reports no network", false, false, "-100"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Bed bed;
        ASSERT_TRUE(bed.ready());
        // The runtime hands out the platform interface; the cast reaches the simulator behind it,
        // whose start and state can be scripted.
        auto monitor = std::dynamic_pointer_cast<platform::SimulatedReachability>(
            bed.rt->runtime().layer<platform::Reachability>());
        ASSERT_TRUE(monitor);
        // A fresh controller meets the monitor as scripted.
        bed.rt->runtime().setSingleton<QuellarionRobotControllerCore>(nullptr);
        // Has to be armed before the controller is next used, because that use creates the new one
        // and starts its monitor.
        if (row.failStart) {
            monitor->failNextStart();
        }
        monitor->setReachable(row.reachable);
        bed.rt->queue().sync(
            [] { TransportChoice::current()->setConectivityType(ConectivityType::wifi); });
        Completions connected;
        Bed::controller().connectToRobot(std::nullopt, connected.connect());
        bed.settle();
        EXPECT_EQ(connected.codes(), std::vector<std::string>{row.code});
    }
}

TEST(ControllerMendedFaultsTest, TheHostSeesTheUserWithoutCredentials) {
    Bed bed;
    ASSERT_TRUE(bed.ready());
    auto host = std::make_shared<RecordingHost>();
    Bed::controller().setDelegate(host);
    bed.settle();
    // The user is the first thing a new host hears, ahead of any connection event.
    ASSERT_EQ(host->events.front(), "user:1");
    EXPECT_TRUE(host->lastUser.find("email"));
    for (const char* secret : {"token", "refresh_token", "mob_token", "accessKey"}) {
        EXPECT_FALSE(host->lastUser.find(secret)) << secret;
    }
    // The keys QuellarionLoginManager.h documents, without the credentials.
    std::vector<std::string> keys;
    // Collects the keys in the map's own order. The comparison below is therefore exact: a
    // missing, added or moved key fails it, including a credential under a name the loop above
    // does not list.
    for (const auto& [key, value] : host->lastUser) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"email", "firstName", "lastName", "robotName", "robotSN",
                                        "phone", "Language", "isReg", "location"}));
}

// One reply from the server and the motor unit that must be stored after it.
TEST(ControllerMendedFaultsTest, TheRobotDetailsRefreshReplacesOnlyWithAMotorUnit) {
    struct Row {
        const char* label;
        std::string dataJson;
        std::string motorUnitAfter;
    };
    // The first reply has a new robot name but no eSERNUM, so the stored MU-1 must stay. The
    // second names MU-2, which replaces it.
    const std::vector<Row> rows{
        {"reply without a motor unit", R"({"SERNUM": "SN 1&2+3", "RobotName": "new name"})",
         "MU-1"},
        {"reply with another motor unit", R"({"SERNUM": "SN 1&2+3", "eSERNUM": "MU-2"})", "MU-2"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The selection of an earlier run, there when the kit starts.
        Bed bed(Bed::Options{.configure = false});
        ASSERT_TRUE(bed.ready());
        // The serial number is chosen for its characters: in a form body an unescaped & would end
        // the field and a + would be read as a space. The selection is stored before configure()
        // so that the kit finds it when it starts.
        bed.storeSelection("SN 1&2+3", "MU-1");
        bed.configure();
        bed.signIn();
        bed.server->script(sim::endpoint::kRobotDetailsBySN,
                           sim::ScriptedReply::withStatus("1", std::nullopt, row.dataJson));
        bed.rt->queue().sync([] { QuellarionRobotControllerCore::updateRobotDetailsIfNeeded(); });
        ASSERT_TRUE(
            bed.runUntil([&] { return bed.server->count(sim::endpoint::kRobotDetailsBySN) == 1; }));
        // Nothing was asked of the server before the user signed in.
        EXPECT_EQ(bed.server->requests().front().path, sim::endpoint::kLogin);
        bed.settle();
        const auto requests = bed.server->requests(sim::endpoint::kRobotDetailsBySN);
        // Still one request after settling: the explicit call and the refresh that belongs to
        // signing in must not both reach the server.
        ASSERT_EQ(requests.size(), 1u);
        // The value travels percent-encoded and arrives whole.
        EXPECT_EQ(requests[0].field("SERNUM"), std::optional<std::string>("SN 1&2+3"));
        const auto stored = bed.rt->queue().sync(
            [] { return QuellarionRobotControllerCore::getSelectedModelFromLocal(); });
        ASSERT_TRUE(stored);
        // Read back from local storage, so the check covers what a later run would find.
        EXPECT_EQ(stored->motorUnit(), std::optional<std::string>(row.motorUnitAfter));
    }
}

}  // namespace
}  // namespace quellarion::testing
