// One Bluetooth session end to end, at the Bluetooth manager: the scanner lists
// the robot simulator's power supply with its details from the maker-server
// simulator (HTTPS on 127.0.0.1), the manager connects to it, the start-of-
// session status burst is answered by the simulator and routed to the
// controller and the host, and a command is acknowledged. The radio runs on
// the manual clock; only the server lookups take real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/LoginManagerInternal.h"
#include "ble/BLERequestManager.h"
#include "ble/BLEResponseManager.h"
#include "ble/QuellarionBLEManager.h"
#include "integration/SimulatedServerKit.h"
#include "platform/HttpClient.h"
#include "protocol/commands/AppCommandMapping.h"
#include "quellarion/QuellarionBLEScanner.h"
#include "robot/RobotSimulator.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/FakeControllerLink.h"
#include "support/Pump.h"
#include "support/RecordingDataProtocol.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"
#include "unit/account/AccountTestSupport.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;

// Each delivery is kept as its own entry, so the test can wait for the first list and then judge
// the newest one alone.
class ScanDelegate final : public BLEScanDataDelegate {
  public:
    void newDevicesFound(const std::vector<ValueMap>& data) override { lists.push_back(data); }
    void BLEStatus(const std::optional<StatusDictionary>&) override {}
    std::vector<std::vector<ValueMap>> lists;
};

class Host final : public QuellarionRobotControllerProtocol {
  public:
    void observeCommandsAcknolage(AppCommand command, const std::optional<Value>&,
                                  const StatusDictionary& status) override {
        // Joins the first status code to the tag: a success dictionary starting with "1" becomes
        // "ack:1". The dictionary must hold at least one entry, because begin() of an empty one
        // cannot be dereferenced.
        events.push_back("ack:" + status.begin()->first);
        // Grows for acknowledgements alone, while events also takes the data-ready notice, so
        // positions in the two lists need not match.
        commands.push_back(command);
    }
    void robotInternalDataIsReady() override { events.push_back("robotInternalDataIsReady"); }
    std::vector<std::string> events;
    std::vector<AppCommand> commands;
};

// Compares whole strings, so an event recorded with a payload must be asked for with that payload.
bool contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
}

class QuellarionBLEManagerSystemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Nothing after this can run without the server. The ASSERT leaves SetUp at once, rt then
        // stays null, and TearDown has to cope with that.
        server = testing::startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        account = testing::addAccount(*server, "ann@example.com", "secret");
        testing::addOwnedRobot(*server, "T4460MXK21", "K7351PVN", account.email);

        rt = std::make_unique<testing::ScopedRuntime>();
        // Both layers are set before the sign-in and before the manager is fetched, so neither
        // step runs with another store or controller link in place.
        rt->runtime().setLayer<platform::SecureStore>(
            std::make_shared<testing::MemorySecureStore>());
        rt->runtime().setLayer<AccountControllerLink>(
            std::make_shared<testing::RecordingControllerLink>());
        link = rt->install<testing::FakeControllerLink>();
        // The one place where host is handed over; what the test later reads from host->events
        // depends on it.
        link->delegate = host;
        testing::signInUser(account.email, account.token, account.refreshToken);
        testing::configureKitAgainst(*rt, dir, *server, certs);
        rt->drain();

        robot = sim::RobotSimulator::create(rt->radio(), {});
        manager = QuellarionBLEManager::shared();
        // Gives the manager the recorder whose events the test reads. The simulated robot already
        // exists on the radio by then.
        manager->dataDelegate = controller;
    }
    void TearDown() override {
        // The scanner and the robot go while the runtime still lives, because the robot was
        // created on its radio. The drain then runs what they left queued, the runtime goes, and
        // the server stops last. The null checks cover a SetUp that ended early.
        scanner.reset();
        robot.reset();
        if (rt) {
            rt->drain();
        }
        rt.reset();
        if (server) {
            server->stop();
        }
    }
    // Sends one command and lets the simulator answer it.
    std::vector<std::string> send(const ApplicationCommand& command) {
        // Shared with the callback rather than captured by reference: an answer that comes after
        // the return would otherwise write to a dead local.
        auto heard = std::make_shared<std::vector<std::string>>();
        manager->sendCommand(command, command.getExtraArgs(),
                             [heard](const ApplicationCommand&, const StatusDictionary& status) {
                                 heard->push_back(status.begin()->first);
                             });
        rt->advance(500ms);
        // Returns a copy of what was heard within 500 ms of manual time. No answer gives an empty
        // list and two answers give {"1", "1"}, so comparing with {"1"} checks success and
        // "exactly once" together.
        return *heard;
    }

    testing::TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<sim::MakerServerSimulator> server;
    sim::SimAccount account;
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::shared_ptr<testing::FakeControllerLink> link;
    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<testing::RecordingDataProtocol> controller =
        std::make_shared<testing::RecordingDataProtocol>();
    std::shared_ptr<ScanDelegate> scanDelegate = std::make_shared<ScanDelegate>();
    std::unique_ptr<QuellarionBLEScanner> scanner;
    std::shared_ptr<sim::RobotSimulator> robot;
    std::shared_ptr<QuellarionBLEManager> manager;
};

TEST_F(QuellarionBLEManagerSystemTest, ScanConnectStatusBurstAndAnAcknowledgedCommand) {
    // Scan: the power supply is listed with its robot's details.
    scanner = std::make_unique<QuellarionBLEScanner>(scanDelegate);
    rt->drain();
    scanner->startScanning();
    // Has to be an ASSERT, since back() on an empty vector is undefined. The limit is real time,
    // because the server lookups do not follow the manual clock.
    ASSERT_TRUE(testing::pumpUntil([&] { return !scanDelegate->lists.empty(); }, 5000ms));
    // A reference into lists, which a further push_back could move. It is read in full before
    // anything runs the queues again.
    const auto& listed = scanDelegate->lists.back();
    ASSERT_EQ(listed.size(), 1u);
    const Value* name = listed.front().find("name");
    // Order matters: the pointer is tested before text() is called through it, and text() is
    // tested before the next line dereferences it.
    ASSERT_TRUE(name && name->text());
    EXPECT_EQ(*name->text(), "K7351PVN");
    scanner->stopScanning();

    // Connect to the listed robot: exactly one outcome, with its model.
    int outcomes = 0;
    std::shared_ptr<BLEScannedRobotModel> model;
    manager->startConnectionProcess(robot->identifier(),
                                    [&](bool success, std::optional<StatusDictionary> status,
                                        std::shared_ptr<BLEScannedRobotModel> connected) {
                                        ++outcomes;
                                        EXPECT_TRUE(success);
                                        EXPECT_EQ(status->begin()->first, "1");
                                        model = std::move(connected);
                                    });
    // Moves the radio's manual clock; the real-time wait for the server comes separately on the
    // next line.
    rt->advance(2s);
    // The predicate never holds, so this pumps for the full 100 ms. That leaves room for a second
    // callback, which makes the count of 1 below mean "exactly one" and not "at least one".
    testing::pumpUntil([] { return false; }, 100ms);
    ASSERT_EQ(outcomes, 1);
    ASSERT_TRUE(model);
    EXPECT_TRUE(manager->connectFromScanner());
    EXPECT_TRUE(manager->isConnected());
    EXPECT_TRUE(contains(controller->events, "connectionStatusChange:connect"));

    // The start-of-session status burst, each command handed over once and
    // answered by the simulator.
    controller->events.clear();
    const std::vector<ApplicationCommand> burst{
        ApplicationCommand(CommandCase::timeZone),
        ApplicationCommand(CommandCase::realTimeClock),
        ApplicationCommand(CommandCase::getPWSSupportFeatures),
        ApplicationCommand(CommandCase::readInternalParamsPWS),
        ApplicationCommand(CommandCase::readInternalsParams),
        ApplicationCommand(CommandCase::systemStatus07),
        ApplicationCommand(CommandCase::temperature),
    };
    for (const auto& command : burst) {
        SCOPED_TRACE(command.getCommandName());
        EXPECT_EQ(send(command), std::vector<std::string>{"1"});
        EXPECT_EQ(manager->requestManager()->operationQueueManager()->count(), 0u);  // answered
    }
    EXPECT_TRUE(
        std::any_of(controller->events.begin(), controller->events.end(), [](const auto& e) {
            // rfind with position 0 matches only at the start, so this is a prefix test. The value
            // itself is left open: "pwsFeaturesSupport:5" would pass, while "pwsFeaturesSupport:0"
            // does not.
            return e.rfind("pwsFeaturesSupport:", 0) == 0 && e != "pwsFeaturesSupport:0";
        }));
    EXPECT_TRUE(contains(host->events, "robotInternalDataIsReady"));
    EXPECT_TRUE(contains(controller->events, "NotifyHistoryDataIsReady"));
    EXPECT_TRUE(contains(controller->events, "systemChangeData"));
    EXPECT_TRUE(contains(controller->events, "observeCommandsAcknolageWithData:1"));
    // Looks at the manager's own holders as well, since a recorded event alone does not show that
    // the data was stored.
    EXPECT_TRUE(manager->responseManager()->internalPwsData->didSet);
    EXPECT_TRUE(manager->responseManager()->internalRobotData->didSet);

    // A command acknowledged: the host hears it with the success status.
    host->events.clear();
    EXPECT_EQ(send(ApplicationCommand(CommandCase::startUpBrisken)), std::vector<std::string>{"1"});
    EXPECT_EQ(host->events, std::vector<std::string>{"ack:1"});
    EXPECT_EQ(host->commands, std::vector<AppCommand>{convertAppCommand(
                                  ApplicationCommand(CommandCase::startUpBrisken))});

    // The session ends once.
    int stops = 0;
    // stops is captured by reference and stays in scope until the test ends, well after the second
    // of manual time below.
    manager->stopConnection([&](bool success, std::optional<StatusDictionary>) {
        ++stops;
        EXPECT_TRUE(success);
    });
    rt->advance(1s);
    EXPECT_EQ(stops, 1);
    // Looks at the last event, not just at any: nothing may be reported after the disconnection
    // within that second.
    EXPECT_EQ(controller->events.back(), "connectionStatusChange:disconnect");
}

}  // namespace
}  // namespace quellarion
