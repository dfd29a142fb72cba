// The kit's Bluetooth link on the BlueZ backend: the fake bluetoothd's device
// plays the power supply, speaking the device's own frames.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ble/BLERobotPeripheral.h"
#include "ble/QuellarionBLEManager.h"
#include "robot/DeviceFrames.h"
#include "robot/RobotSimulator.h"
#include "support/BluezBleTestBed.h"
#include "support/FakeControllerLink.h"
#include "support/RecordingDataProtocol.h"

namespace quellarion::testing {
namespace {

using namespace std::chrono_literals;
using sim::RobotSimulator;

TEST(QuellarionBLEManagerOnBluez, ScansConnectsSubscribesAndCarriesACommandAndItsAnswer) {
    BluezBleTestBed bed;
    ASSERT_TRUE(bed.ready()) << bed.failure();
    auto& rt = bed.runtime();
    auto link = rt.install<FakeControllerLink>();
    auto controller = std::make_shared<RecordingDataProtocol>();
    auto manager = QuellarionBLEManager::shared();
    manager->dataDelegate = controller;

    FakeBluez::DeviceSpec pws;
    pws.gapName = "K7351PVN";
    pws.localName = "K7351PVN";
    pws.advertisedServices = {RobotSimulator::kServiceUuid};
    pws.services = {platform::BleService{
        RobotSimulator::kServiceUuid,
        true,
        {platform::BleCharacteristic{RobotSimulator::kAnswerCharacteristicUuid,
                                     platform::BleCharacteristic::notify, 0}}}};
    pws.rssi = -58;
    auto device = bed.fake().addDevice(pws);
    bed.drain();
    const auto id = BluezBleTestBed::identifierOf(device);

    ValueMap dict;
    dict.set("SERNUM", "SN-100");
    dict.set("eSERNUM", "K7351PVN");
    dict.set("isFree", "N");
    const auto json = RobotServerModel(dict).encode();
    rt.defaults().setData(QuellarionBLEManager::kSelectedServerModel,
                          Bytes(json.begin(), json.end()));

    std::vector<std::string> outcomes;
    manager->startConnectionProcess(id, [&outcomes](bool, std::optional<StatusDictionary> status,
                                                    std::shared_ptr<BLEScannedRobotModel>) {
        outcomes.push_back(status && !status->empty() ? status->begin()->first : "");
    });
    bed.settle(2s);
    ASSERT_EQ(outcomes, std::vector<std::string>{"1"});
    EXPECT_TRUE(manager->isConnected());
    EXPECT_TRUE(bed.fake().peer(device).connected);
    EXPECT_EQ(controller->events, std::vector<std::string>{"connectionStatusChange:connect"});

    // The power supply subscribes to the phone's characteristic.
    ASSERT_TRUE(bed.fake().subscribeToPhone(device, RobotSimulator::kPhoneCharacteristicUuid));
    bed.drain();
    EXPECT_EQ(bed.fake().subscribeState(device, RobotSimulator::kPhoneCharacteristicUuid), "ok");
    ASSERT_TRUE(manager->requestManager()->isRemoteCentralSubscribedToOurCharecteristic());

    // A command frame goes out as one notification ...
    std::vector<std::string> heard;
    manager->requestManager()->sendCommand(
        ApplicationCommand(CommandCase::systemStatus07), std::nullopt,
        [&heard](const ApplicationCommand&, const StatusDictionary& s) {
            heard.push_back(s.begin()->first);
        });
    bed.settle(200ms);
    EXPECT_EQ(heard, std::vector<std::string>{"1"});
    const auto received = bed.fake().peer(device).received;
    ASSERT_EQ(received.size(), 1u);
    const std::string frame(received[0].begin(), received[0].end());
    auto command = sim::DeviceFrames::decodeCommand(frame);
    ASSERT_TRUE(command) << frame;
    EXPECT_EQ(command->profile, 0xFFF8);
    EXPECT_EQ(command->command, 0x07);

    // ... and the device's answer comes back on its own characteristic.
    const auto answer = sim::DeviceFrames::answer(0xFFF8, 0x07, 0, sim::ByteList(52, 0));
    ASSERT_TRUE(bed.fake().notify(device, RobotSimulator::kAnswerCharacteristicUuid,
                                  std::vector<std::uint8_t>(answer.begin(), answer.end())));
    bed.settle(500ms);
    EXPECT_EQ(manager->requestManager()->operationQueueManager()->count(), 0u) << "answered";
    EXPECT_NE(std::find(controller->events.begin(), controller->events.end(), "systemChangeData"),
              controller->events.end());

    // Stopping ends the link on the device too.
    std::vector<std::string> stopped;
    manager->stopConnection([&stopped](bool, std::optional<StatusDictionary> status) {
        stopped.push_back(status ? status->begin()->first : "");
    });
    bed.settle(1s);
    EXPECT_EQ(stopped, std::vector<std::string>{"1"});
    EXPECT_FALSE(bed.fake().peer(device).connected);
    EXPECT_EQ(controller->events.back(), "connectionStatusChange:disconnect");
    EXPECT_EQ(outcomes.size(), 1u);
}

}  // namespace
}  // namespace quellarion::testing
