// The motor-unit switch of the Bluetooth manager against the maker-server
// simulator over HTTPS on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/QuellarionApiManager.h"
#include "ble/BLERobotPeripheral.h"
#include "ble/QuellarionBLEManager.h"
#include "foundation/HexConversions.h"
#include "integration/SimulatedServerKit.h"
#include "model/holders/BLEScannedRobotModel.h"
#include "platform/HttpClient.h"
#include "quellarion/QuellarionLoginManager.h"
#include "robot/RobotSimulator.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"
#include "unit/account/AccountTestSupport.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using sim::MakerServerSimulator;

// What one switch completion delivered. Tests hold it by shared pointer together with the
// completion, so a completion that runs late still writes to live memory; calls tells none, one
// and repeated runs apart.
struct Switched {
    int calls = 0;
    bool success = false;
    std::shared_ptr<BLEScannedRobotModel> model;
    StatusDictionary status;
};

class MotorUnitSwitchTest : public ::testing::Test {
  protected:
    // Builds the scene in dependency order: server and its records, runtime, kit configured
    // against that server, login, manager. The server ends up with two motor units: MU42, owned
    // with robot ABC123 by the account, and the free K7351PVN. A fatal assertion here keeps the
    // test body from running.
    void SetUp() override {
        server = testing::startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        account.email = "ann@example.com";
        account.password = "secret";
        // From here on the fixture uses the record the server handed back, both for owning ABC123
        // and for the login below.
        account = server->addAccount(account);
        testing::addOwnedRobot(*server, "ABC123", "MU42", account.email);
        sim::SimRobot spare;  // a free motor unit on the shelf
        spare.internalId = 2;
        spare.serialNumber = "SPARE1";
        spare.motorUnit = "K7351PVN";
        spare.isFree = "Y";
        server->addRobot(spare);

        rt = std::make_unique<testing::ScopedRuntime>();
        // Set before the kit is configured and the login runs. The fixture holds the store too, so
        // it outlives the runtime.
        rt->runtime().setLayer<platform::SecureStore>(secure);
        testing::configureKitAgainst(*rt, dir, *server, certs);

        int signedIn = 0;
        // The callback holds a reference to a local, so SetUp pumps until it has run before
        // leaving the scope.
        QuellarionLoginManager::login(
            account.email, account.password,
            [&signedIn](const StatusDictionary&, const Value&) { ++signedIn; });
        ASSERT_TRUE(testing::pumpUntil([&] { return signedIn > 0; }, 10000ms));
        manager = QuellarionBLEManager::shared();
    }
    // Takes things down against the order of SetUp: the manager reference goes before the runtime,
    // and the server stops last, so it is still there while the runtime is being destroyed.
    void TearDown() override {
        manager.reset();
        rt.reset();
        server->stop();
    }
    // Stores the selected robot's details as the kit keeps them.
    void storeSelection(const std::string& serialNumber, const std::string& motorUnit) {
        // Written straight into the defaults as the bytes of the encoded JSON, past the manager.
        // getSelectedModelFromLocal() can read it back, while the manager itself has not been
        // given a selected model.
        ValueMap stored;
        stored.set("SERNUM", serialNumber);
        stored.set("eSERNUM", motorUnit);
        const auto json = RobotServerModel(stored).encode();
        rt->defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                               Bytes(json.begin(), json.end()));
    }
    // The robot of the scanner's list whose details carry this motor unit.
    void listRobot(const std::string& motorUnit) {
        // The simulated robot must be on the radio before retrievePeripherals() can find it by its
        // identifier. The member keeps it alive for the rest of the test.
        robot = sim::RobotSimulator::create(rt->radio(), {});
        auto found = manager->centralManager()->retrievePeripherals({robot->identifier()});
        // A fatal assertion in a helper leaves only the helper; the test body would go on with an
        // empty list.
        ASSERT_EQ(found.size(), 1u);
        ValueMap dict;
        dict.set("SERNUM", "ABC123");
        dict.set("eSERNUM", motorUnit);
        // Only the details vary with the argument; the entry's own name stays K7351PVN.
        manager->peripheralScannedArray.push_back(std::make_shared<BLEScannedRobotModel>(
            "K7351PVN", RobotType::Lumaro, std::make_shared<BLERobotPeripheral>(found.front()), -50,
            std::make_shared<RobotServerModel>(dict), StatusCode(StatusCode::Case::Success)));
    }
    QuellarionBLEManager::SwitchCompletion into(const std::shared_ptr<Switched>& out) {
        // The completion owns a share of the result, not a reference to a test local. A missing
        // status becomes an empty dictionary, so the size check in the failure table reports it
        // instead of reading an empty optional.
        return [out](bool ok, std::shared_ptr<BLEScannedRobotModel> model,
                     std::optional<StatusDictionary> status) {
            ++out->calls;
            out->success = ok;
            out->model = std::move(model);
            out->status = status.value_or(StatusDictionary{});
        };
    }
    // Waits for the first run, then pumps 20 ms more with a condition that cannot come true, so
    // that a second run would raise calls to 2 and fail the check.
    void await(const std::shared_ptr<Switched>& out) {
        ASSERT_TRUE(testing::pumpUntil([&] { return out->calls > 0; }, 10000ms));
        testing::pumpUntil([] { return false; }, 20ms);
        EXPECT_EQ(out->calls, 1);
    }

    testing::TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<MakerServerSimulator> server;
    sim::SimAccount account;
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::shared_ptr<testing::MemorySecureStore> secure =
        std::make_shared<testing::MemorySecureStore>();
    std::shared_ptr<QuellarionBLEManager> manager;
    std::shared_ptr<sim::RobotSimulator> robot;
};

TEST_F(MotorUnitSwitchTest, AFreeMotorUnitIsSwitchedAndTheListedRobotTakesTheFreshDetails) {
    listRobot("K7351PVN");
    auto out = std::make_shared<Switched>();
    // With the check on, the switch first asks whether K7351PVN is free. SetUp registered it with
    // isFree "Y", so the switch request goes out, and the listed entry can take the details
    // fetched afterwards.
    manager->switchMU("ABC123", "K7351PVN", true, into(out));
    await(out);
    EXPECT_TRUE(out->success);
    EXPECT_EQ(out->status.begin()->first, "1");
    ASSERT_TRUE(out->model);
    const auto details = std::dynamic_pointer_cast<RobotServerModel>(out->model->serverModel);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->serialNumber(), "ABC123");
    EXPECT_EQ(details->motorUnit(), "K7351PVN");
    // The server's own record shows that one request was made and which robot and motor unit it
    // paired.
    const auto switched = server->requests(sim::endpoint::kSwitchMU);
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0].field("sernum"), "ABC123");
    EXPECT_EQ(switched[0].field("esernum"), "K7351PVN");
}

TEST_F(MotorUnitSwitchTest, EachFailureCompletesOnceWithItsStatus) {
    struct Row {
        const char* label;
        std::string robotSerial;
        std::string motorUnit;
        bool check;
        bool listed;
        bool success;
        std::string entry;
    };
    // The rows share one server, and the one that really switches comes last, so the others meet
    // the state SetUp made. Row one stops at the free check, because MU42 belongs to ABC123. Row
    // two skips that check, so the refusal comes from the switch itself. Row three switches, but
    // finds no listed robot to update: success is true, yet the status is -87 and there is no
    // model.
    const std::vector<Row> rows{
        {"not free", "ABC123", "MU42", true, false, false,
         "StatusCode: -85 - Switch motor unit failed - The Motor unit is not free"},
        {"unknown robot", "NOPE", "K7351PVN", false, false, false,
         "StatusCode: -85 - Switch motor unit failed - Switch MU in server failed - "},
        {"switched, nobody listed", "ABC123", "K7351PVN", false, false, true,
         "StatusCode: -87 - Switch motor unit succeeded but error occur - Fetch updated robot "
         "data failed"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        manager->peripheralScannedArray.clear();
        auto out = std::make_shared<Switched>();
        manager->switchMU(row.robotSerial, row.motorUnit, row.check, into(out));
        await(out);
        EXPECT_EQ(out->success, row.success);
        EXPECT_FALSE(out->model);
        ASSERT_EQ(out->status.size(), 1u);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. Whatever text follows the entry, such as the server's reason in row two, is left
        // open.
        EXPECT_EQ(out->status.begin()->second.rfind(row.entry, 0), 0u)
            << out->status.begin()->second;
    }
}

TEST_F(MotorUnitSwitchTest, EveryFormValueIsPercentEncoded) {
    auto out = std::make_shared<Switched>();
    // Sent raw, the first value would break into sernum=AB and a stray field C, with its plus read
    // as a space, and %42 in the second would decode to the letter B. Two fields with the exact
    // texts prove the encoding. Whether the switch succeeds does not matter here.
    manager->switchMUProccess("AB&C=1+2", "M U%42", into(out));
    await(out);
    const auto switched = server->requests(sim::endpoint::kSwitchMU);
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0].field("sernum"), "AB&C=1+2");
    EXPECT_EQ(switched[0].field("esernum"), "M U%42");
    EXPECT_EQ(switched[0].form.size(), 2u);  // nothing smuggled in

    int answered = 0;
    manager->checkMotorUnitIsFree("ABC123", "K7351PVN&x=1", [&answered](bool) { ++answered; });
    ASSERT_TRUE(testing::pumpUntil([&] { return answered > 0; }, 10000ms));
    // The last lookup is the one just made; the log may hold earlier ones. An unencoded ampersand
    // would have cut SERNUM short at K7351PVN.
    const auto lookups = server->requests(sim::endpoint::kRobotDetailsByMusn);
    ASSERT_FALSE(lookups.empty());
    EXPECT_EQ(lookups.back().field("SERNUM"), "K7351PVN&x=1");
    EXPECT_EQ(lookups.back().field("PWS_Type"), "IOT");
}

TEST_F(MotorUnitSwitchTest, AFreeCheckNamingAnotherRobotStoresNothingWithoutASelectedModel) {
    // The motor unit MU42 belongs to ABC123: asked for robot ZZZ it is not free.
    robot = sim::RobotSimulator::create(rt->radio(), {});
    // OLD serves as a marker: if the check stored the details it looked up, the serial read back
    // at the end would no longer be OLD.
    storeSelection("OLD", "K7351PVN");
    // An optional tells "not answered yet" from the answer false, which is the one expected here.
    std::optional<bool> free;
    manager->checkMotorUnitIsFree("ZZZ", "MU42", [&free](bool f) { free = f; });
    ASSERT_TRUE(testing::pumpUntil([&] { return free.has_value(); }, 10000ms));
    EXPECT_FALSE(*free);
    // Without a selected model nothing is stored.
    EXPECT_EQ(manager->getSelectedModelFromLocal()->serialNumber(), "OLD");
}

TEST_F(MotorUnitSwitchTest, ADirectConnectionToANewMotorUnitSwitchesItAndConnectsOnce) {
    // The stored selection is ABC123 with MU42; the robot in range is the free K7351PVN.
    robot = sim::RobotSimulator::create(rt->radio(), {});
    // The stored MU42 differs from the K7351PVN of the robot in range, and this difference makes
    // the connection switch the motor unit. Nothing is listed, so the robot is reached by its
    // identifier alone.
    storeSelection("ABC123", "MU42");
    std::vector<std::string> outcomes;
    manager->startConnectionProcess(robot->identifier(),
                                    [&outcomes](bool, std::optional<StatusDictionary> status,
                                                std::shared_ptr<BLEScannedRobotModel>) {
                                        outcomes.push_back(status->begin()->first);
                                    });
    ASSERT_TRUE(testing::pumpUntil([&] { return !outcomes.empty(); }, 10000ms));
    // Keeps pumping so that a second outcome, from the switch or from the connection, would land
    // in the vector. Comparing the whole vector then checks number and status together.
    testing::pumpUntil([] { return false; }, 50ms);
    EXPECT_EQ(outcomes, std::vector<std::string>{"1"});
    EXPECT_TRUE(robot->device().isConnected());
    const auto switched = server->requests(sim::endpoint::kSwitchMU);
    ASSERT_EQ(switched.size(), 1u);
    EXPECT_EQ(switched[0].field("sernum"), "ABC123");
    EXPECT_EQ(switched[0].field("esernum"), "K7351PVN");  // the decoded serial
}

TEST_F(MotorUnitSwitchTest, AFailedSwitchOfAListedRobotLeavesTheConnectionAsItsOneOutcome) {
    // Stored: MU42. Listed: the robot in range, free, for a robot serial the server
    // does not know, so the switch running beside the connection is refused.
    storeSelection("ABC123", "MU42");
    robot = sim::RobotSimulator::create(rt->radio(), {});
    auto found = manager->centralManager()->retrievePeripherals({robot->identifier()});
    ASSERT_EQ(found.size(), 1u);
    ValueMap listed;
    listed.set("SERNUM", "UNKNOWN");
    listed.set("eSERNUM", "K7351PVN");
    listed.set("isFree", "Y");
    manager->peripheralScannedArray.push_back(std::make_shared<BLEScannedRobotModel>(
        "K7351PVN", RobotType::Lumaro, std::make_shared<BLERobotPeripheral>(found.front()), -50,
        std::make_shared<RobotServerModel>(listed), StatusCode(StatusCode::Case::Success)));

    std::vector<std::string> outcomes;
    manager->startConnectionProcess(robot->identifier(),
                                    [&outcomes](bool, std::optional<StatusDictionary> status,
                                                std::shared_ptr<BLEScannedRobotModel>) {
                                        outcomes.push_back(status->begin()->first);
                                    });
    // Waits for the switch request, not for an outcome, since the two run side by side. The
    // further 100 ms let the refusal come back and would expose an outcome reported for it.
    ASSERT_TRUE(testing::pumpUntil(
        [&] { return !server->requests(sim::endpoint::kSwitchMU).empty(); }, 10000ms));
    testing::pumpUntil([] { return false; }, 100ms);
    EXPECT_EQ(outcomes, std::vector<std::string>{"1"});
    EXPECT_TRUE(manager->isConnected());
    EXPECT_TRUE(manager->connectFromScanner());
    EXPECT_EQ(manager->getSelectedModelFromLocal()->serialNumber(), "ABC123");  // nothing stored
}

}  // namespace
}  // namespace quellarion
