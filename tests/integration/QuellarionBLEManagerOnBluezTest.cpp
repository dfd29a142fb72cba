// The kit's Bluetooth link on the BlueZ backend: the fake bluetoothd's device
// plays the power supply, speaking the device's own frames.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "account/RobotServerModel.h"
#include "ble/BLERequestManager.h"
#include "ble/BLERobotPeripheral.h"
#include "ble/QuellarionBLEManager.h"
#include "foundation/HexConversions.h"
#include "robot/DeviceFrames.h"
#include "robot/RobotSimulator.h"
#include "support/BluezBleTestBed.h"
#include "support/FakeControllerLink.h"
#include "support/RecordingDataProtocol.h"

namespace quellarion::testing {
namespace {

using namespace std::chrono_literals;
using sim::RobotSimulator;

// Runs the connection manager from the start of an attempt to the closed link, over a fake
// Bluetooth daemon. SetUp() adds the device and stores a selection with the same name; start()
// begins an attempt whose result codes gather in `outcomes`. The tests then act as the device:
// they subscribe to the phone's characteristic, which is what completes an attempt, and send
// notifications back. Work moves on when the bed is drained or settled, so expectations follow
// such a call. The second test reuses one fixture for several rows and therefore clears and
// compares against baselines.
class QuellarionBLEManagerOnBluez : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_TRUE(bed.ready()) << bed.failure();
        link = bed.runtime().install<FakeControllerLink>();
        manager = QuellarionBLEManager::shared();
        // The fixture keeps its own reference to the controller, so the recorded events can be
        // read at any point of a test.
        manager->dataDelegate = controller;

        FakeBluez::DeviceSpec spec;
        spec.gapName = "K7351PVN";
        spec.localName = "K7351PVN";
        spec.advertisedServices = {RobotSimulator::kServiceUuid};
        // The device itself offers just the characteristic it answers on. Commands travel the
        // other way, through a characteristic on the phone's side that the device has to subscribe
        // to.
        spec.services = {platform::BleService{
            RobotSimulator::kServiceUuid,
            true,
            {platform::BleCharacteristic{RobotSimulator::kAnswerCharacteristicUuid,
                                         platform::BleCharacteristic::notify, 0}}}};
        spec.rssi = -58;
        pws = bed.fake().addDevice(spec);
        bed.drain();

        // The stored eSERNUM is the same text as the device's advertised name, so the selection
        // and the device belong together.
        ValueMap dict;
        dict.set("SERNUM", "SN-100");
        dict.set("eSERNUM", "K7351PVN");
        dict.set("isFree", "N");
        const auto json = RobotServerModel(dict).encode();
        bed.runtime().defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                                         Bytes(json.begin(), json.end()));
    }

    // Starts an attempt on the power supply; every outcome's code lands in `outcomes`.
    void start() {
        // Keeps the first key of the status, or an empty string when there is none. A completion
        // that ran twice would leave two entries, which the size checks rely on.
        manager->startConnectionProcess(
            BluezBleTestBed::identifierOf(pws), [this](bool, std::optional<StatusDictionary> status,
                                                       std::shared_ptr<BLEScannedRobotModel>) {
                outcomes.push_back(status && !status->empty() ? status->begin()->first : "");
            });
    }
    // Lets virtual time pass in steps until done() holds (at most `bound`).
    bool settleUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
        // The condition is tested before each 100 ms step and once more after the last, so 2000 ms
        // allows at most 20 steps. If it already holds, no time passes.
        for (auto waited = 0ms; waited < bound; waited += 100ms) {
            if (done()) {
                return true;
            }
            bed.settle(100ms);
        }
        return done();
    }
    bool subscribe(const FakeBluez::Device& device) {
        return bed.fake().subscribeToPhone(device, RobotSimulator::kPhoneCharacteristicUuid);
    }
    std::string subscribeState(const FakeBluez::Device& device) {
        return bed.fake().subscribeState(device, RobotSimulator::kPhoneCharacteristicUuid);
    }

    // Declared first and so destroyed last: the link, the controller and the manager reference are
    // released while the bed still exists.
    BluezBleTestBed bed;
    std::shared_ptr<FakeControllerLink> link;
    std::shared_ptr<RecordingDataProtocol> controller = std::make_shared<RecordingDataProtocol>();
    std::shared_ptr<QuellarionBLEManager> manager;
    FakeBluez::Device pws;
    std::vector<std::string> outcomes;
};

TEST_F(QuellarionBLEManagerOnBluez, ScansConnectsSubscribesAndCarriesACommandAndItsAnswer) {
    start();
    ASSERT_TRUE(settleUntil([&] { return bed.fake().peer(pws).connected; }, 2000ms));
    EXPECT_TRUE(manager->isConnected());
    // The connect event comes with the link itself, before the device has subscribed. It does not
    // mean that the attempt has succeeded.
    EXPECT_EQ(controller->events, std::vector<std::string>{"connectionStatusChange:connect"});
    // The attempt succeeds once the power supply listens to the phone's characteristic.
    EXPECT_TRUE(outcomes.empty());
    ASSERT_TRUE(subscribe(pws));
    // The subscription is handled by queued work, so its state and the attempt's outcome can be
    // read only after this.
    bed.drain();
    EXPECT_EQ(subscribeState(pws), "ok");
    ASSERT_TRUE(manager->requestManager()->isRemoteCentralSubscribedToOurCharecteristic());
    ASSERT_EQ(outcomes, std::vector<std::string>{"1"});

    // A command frame goes out as one notification ...
    std::vector<std::string> heard;
    manager->requestManager()->sendCommand(
        ApplicationCommand(CommandCase::systemStatus07), std::nullopt,
        [&heard](const ApplicationCommand&, const StatusDictionary& s) {
            heard.push_back(s.begin()->first);
        });
    bed.settle(200ms);
    // The "1" is heard before the device has sent any answer. It tells that the command was handed
    // over, not that it was answered.
    EXPECT_EQ(heard, std::vector<std::string>{"1"});
    const auto received = bed.fake().peer(pws).received;
    ASSERT_EQ(received.size(), 1u);
    const std::string frame(received[0].begin(), received[0].end());
    auto command = sim::DeviceFrames::decodeCommand(frame);
    ASSERT_TRUE(command) << frame;
    EXPECT_EQ(command->profile, 0xFFF8);
    EXPECT_EQ(command->command, 0x07);

    // ... and the device's answer comes back on its own characteristic.
    const auto answer = sim::DeviceFrames::answer(0xFFF8, 0x07, 0, sim::ByteList(52, 0));
    ASSERT_TRUE(bed.fake().notify(pws, RobotSimulator::kAnswerCharacteristicUuid,
                                  std::vector<std::uint8_t>(answer.begin(), answer.end())));
    bed.settle(500ms);
    // The queue empties on the answer, a later step than the "1" heard above.
    EXPECT_EQ(manager->requestManager()->operationQueueManager()->count(), 0u) << "answered";
    // Searched for rather than compared as a whole, since the list still holds the connect event
    // from earlier.
    EXPECT_NE(std::find(controller->events.begin(), controller->events.end(), "systemChangeData"),
              controller->events.end());

    // Stopping ends the link on the device too.
    std::vector<std::string> stopped;
    manager->stopConnection([&stopped](bool, std::optional<StatusDictionary> status) {
        stopped.push_back(status ? status->begin()->first : "");
    });
    bed.settle(1s);
    EXPECT_EQ(stopped, std::vector<std::string>{"1"});
    EXPECT_FALSE(bed.fake().peer(pws).connected);
    EXPECT_EQ(controller->events.back(), "connectionStatusChange:disconnect");
    // Stopping reports to its own completion; the attempt's completion is not called a second
    // time.
    EXPECT_EQ(outcomes.size(), 1u);
}

// Another device subscribes to the phone's characteristic before the power
// supply: the kit refuses it, and bluetoothd then never asks the kit about the
// power supply. The kit registers its application once more; what the power
// supply does then decides the attempt, which ends exactly once.
TEST_F(QuellarionBLEManagerOnBluez, AForeignSubscriberFirstIsOvercomeOnceOrFailsTheAttemptOnce) {
    struct Row {
        const char* label;
        // After the second registration; `foreign` is the other device.
        std::function<void(QuellarionBLEManagerOnBluez&, const FakeBluez::Device& foreign)>
            afterRegistration;
        std::string code;
    };
    // Just the first row lets the power supply in, with code "1". In the other two it is never
    // accepted after the second registration, and the attempt ends with "-95".
    const std::vector<Row> rows{
        {"the power supply subscribes again",
         [](auto& t, const FakeBluez::Device&) { EXPECT_TRUE(t.subscribe(t.pws)); }, "1"},
        {"nobody subscribes", [](auto&, const FakeBluez::Device&) {}, "-95"},
        {"the other device is first again",
         [](auto& t, const FakeBluez::Device& foreign) {
             EXPECT_TRUE(t.subscribe(foreign));
             // The refusal of the other device must be through before the power supply subscribes,
             // otherwise the order this row is about would not be certain.
             t.bed.drain();
             EXPECT_TRUE(t.subscribe(t.pws));
         },
         "-95"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        // The rows share one fixture, so what the row before recorded has to go.
        outcomes.clear();
        controller->events.clear();
        FakeBluez::DeviceSpec other;
        other.gapName = "Headphones";
        const auto foreign = bed.fake().addDevice(other);
        bed.fake().connectFromElsewhere(foreign);
        bed.drain();
        // The count grows from row to row, so the checks below are relative: one more after
        // start(), two more after the retry.
        const auto registered = bed.fake().registrations();

        start();
        bed.drain();
        ASSERT_EQ(bed.fake().registrations(), registered + 1);
        // The order matters here. The other device subscribes before the power supply is even
        // connected, and so it is the one the kit is asked about.
        ASSERT_TRUE(subscribe(foreign));
        bed.drain();
        EXPECT_EQ(subscribeState(foreign), "refused:org.bluez.Error.NotPermitted");
        ASSERT_TRUE(settleUntil([&] { return bed.fake().peer(pws).connected; }, 2000ms));
        ASSERT_TRUE(subscribe(pws));
        bed.drain();
        EXPECT_EQ(subscribeState(pws), "unasked") << "bluetoothd does not ask the kit";
        EXPECT_FALSE(manager->requestManager()->isRemoteCentralSubscribedToOurCharecteristic());

        // The kit waits, then registers its application once more.
        ASSERT_TRUE(
            settleUntil([&] { return bed.fake().registrations() == registered + 2; }, 10000ms));
        // The second registration leaves the attempt open; it is neither a success nor a failure
        // yet.
        EXPECT_TRUE(outcomes.empty());
        row.afterRegistration(*this, foreign);
        ASSERT_TRUE(settleUntil([&] { return !outcomes.empty(); }, 10000ms));
        EXPECT_EQ(outcomes, std::vector<std::string>{row.code});

        // Long enough to show a further registration or a second outcome, if there were one.
        bed.settle(15s);
        EXPECT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(bed.fake().registrations(), registered + 2) << "registered once more only";
        if (row.code == "1") {
            EXPECT_EQ(subscribeState(pws), "ok");
            EXPECT_TRUE(manager->isConnected());
            std::vector<std::string> heard;
            manager->sendCommand(ApplicationCommand(CommandCase::systemStatus07), std::nullopt,
                                 [&heard](const ApplicationCommand&, const StatusDictionary& s) {
                                     heard.push_back(s.begin()->first);
                                 });
            bed.settle(200ms);
            EXPECT_EQ(heard, std::vector<std::string>{"1"});
            // One row alone sends a command, so the power supply has received exactly one, and the
            // other device none.
            EXPECT_EQ(bed.fake().peer(pws).received.size(), 1u);
            EXPECT_TRUE(bed.fake().peer(foreign).received.empty());
        } else {
            // A link the power supply does not listen on is not kept.
            EXPECT_FALSE(bed.fake().peer(pws).connected);
            EXPECT_FALSE(manager->isConnected());
            EXPECT_EQ(controller->events.back(), "connectionStatusChange:disconnect");
        }
        std::vector<std::string> stopped;
        // The result is not compared, because the rows differ in whether a link is left to stop.
        // The call is here to leave none for the next row.
        manager->stopConnection([&stopped](bool, std::optional<StatusDictionary> status) {
            stopped.push_back(status ? status->begin()->first : "");
        });
        bed.settle(1s);
        // Removed so that the next row's foreign device is the only one.
        bed.fake().removeDevice(foreign);
        bed.drain();
    }
}

}  // namespace
}  // namespace quellarion::testing
