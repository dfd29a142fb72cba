/*
 * Runs the phone's side of the Bluetooth link against a simulated radio, with power supplies added
 * as simulated devices. A test drains the runtime so that the service gets published, connects a
 * device, names it with setConnectedPeripheral, lets it subscribe, and then sends commands. What
 * arrives is checked at both ends: the status keys given to the caller and the frames the device
 * heard. Radio and manager work through queued callbacks, so results are read after rt.drain(),
 * and rt.advance() moves the clock far enough for retries.
 */
#include "ble/BLERequestManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/BleCentralManager.h"
#include "protocol/frames/TextFrame.h"
#include "quellarion/QuellarionApp.h"
#include "support/ScopedRuntime.h"

namespace quellarion::testing {
namespace {

using namespace std::chrono_literals;

// Listens on the device's side and keeps each notification's bytes as text, in order of arrival,
// so a frame can be compared directly with what TextFrame::make returns.
struct Heard final : platform::SimulatedDeviceListener {
    void deviceDidReceive(const std::string&, const std::vector<std::uint8_t>& v) override {
        frames.emplace_back(v.begin(), v.end());
    }
    std::vector<std::string> frames;
};

// A power supply in range that the phone connects to as central.
struct Pws {
    std::shared_ptr<Heard> heard = std::make_shared<Heard>();
    std::shared_ptr<platform::SimulatedDevice> device;
};

class BLERequestManagerTest : public ::testing::Test {
  protected:
    // The mtu decides how long a notification may be: three bytes go to the ATT header, so the
    // default 185 leaves 182 for a frame. The checks inside are EXPECT rather than ASSERT because
    // gtest's ASSERT macros return without a value and this helper returns one.
    Pws addConnected(std::size_t mtu = 185) {
        Pws pws;
        platform::SimulatedDevice::Config config;
        config.mtu = mtu;
        pws.device = rt.radio().addDevice(config, pws.heard);
        auto central = rt.radio().centralManager();
        auto found = central->retrievePeripherals({pws.device->identifier()});
        EXPECT_EQ(found.size(), 1u);
        // The connection completes through queued work, so isConnected() is checked after the
        // drain.
        central->connect(found.at(0), {});
        rt.drain();
        EXPECT_TRUE(pws.device->isConnected());
        return pws;
    }
    // Sends the command and returns every status its caller heard.
    std::vector<std::string> send(const ApplicationCommand& command) {
        // The callback shares ownership of this list, so a status that arrives after send() has
        // returned still has somewhere to go. The caller gets a copy taken after the drain and
        // does not see such late statuses.
        auto heard = std::make_shared<std::vector<std::string>>();
        manager->sendCommand(command, command.getExtraArgs(),
                             [heard](const ApplicationCommand&, const StatusDictionary& status) {
                                 heard->push_back(status.begin()->first);
                             });
        rt.drain();
        return *heard;
    }

    // Declared before the manager, so the runtime is built first and destroyed last, and the
    // manager is released while its radio still exists.
    ScopedRuntime rt;
    std::shared_ptr<BLERequestManager> manager = BLERequestManager::make();
};

TEST_F(BLERequestManagerTest, PublishesOneCopyOfTheServiceWhateverThePowerReports) {
    rt.drain();
    ASSERT_EQ(rt.radio().phoneServices().size(), 1u);
    const auto service = rt.radio().phoneServices().front();
    EXPECT_EQ(service.uuid, BLERequestManager::kServiceUuid);
    ASSERT_EQ(service.characteristics.size(), 1u);
    EXPECT_EQ(service.characteristics[0].uuid, BLERequestManager::kCharacteristicUuid);
    EXPECT_EQ(service.characteristics[0].properties, platform::BleCharacteristic::notify);
    EXPECT_EQ(service.characteristics[0].permissions, platform::BleCharacteristic::readable);

    // Calls the delegate method directly with a state the radio is already in. A handler that
    // published on each poweredOn report would leave two services here.
    manager->peripheralManagerDidUpdateState(platform::BleManagerState::poweredOn);
    rt.drain();
    EXPECT_EQ(rt.radio().phoneServices().size(), 1u);

    // A real power cycle, drained after each step so that the manager handles off and on
    // separately. One service must be left afterwards, neither zero nor two.
    rt.radio().setPowerState(platform::BleManagerState::poweredOff);
    rt.drain();
    rt.radio().setPowerState(platform::BleManagerState::poweredOn);
    rt.drain();
    EXPECT_EQ(rt.radio().phoneServices().size(), 1u);

    // Releasing the last reference has to withdraw the service from the radio.
    manager.reset();
    rt.drain();
    EXPECT_TRUE(rt.radio().phoneServices().empty());
}

TEST_F(BLERequestManagerTest, TheEncryptionSettingIsReadAtEachPublication) {
    rt.drain();
    // Returns 0 when no service or characteristic is published, so a missing publication fails the
    // comparison instead of indexing an empty vector.
    const auto published = [this] {
        const auto services = rt.radio().phoneServices();
        EXPECT_EQ(services.size(), 1u);
        return services.empty() || services[0].characteristics.empty()
                   ? 0u
                   : services[0].characteristics[0].properties;
    };
    EXPECT_EQ(published(), platform::BleCharacteristic::notify) << "off by default";
    // Turning the setting on and then off again shows that the second publication does not inherit
    // the encryption flag from the first.
    for (const bool encrypted : {true, false}) {
        SCOPED_TRACE(encrypted ? "on" : "off");
        // The current settings are copied, changed in one field and written back, which leaves the
        // other settings as they were.
        auto settings = QuellarionApp::settings();
        settings.encryptedSubscriptions = encrypted;
        QuellarionApp::setSettings(settings);
        manager->publishAgain();
        rt.drain();
        EXPECT_EQ(published(), encrypted ? platform::BleCharacteristic::notify |
                                               platform::BleCharacteristic::notifyEncryptionRequired
                                         : platform::BleCharacteristic::notify);
    }
}

TEST_F(BLERequestManagerTest, PublishingAgainEndsTheSubscriptionAndLetsThePowerSupplyBack) {
    rt.drain();
    auto pws = addConnected();
    manager->setConnectedPeripheral(pws.device->identifier());
    int subscribed = 0;
    // The observer is set once and must survive publishAgain(): its count goes from 1 to 2 when
    // the device subscribes for the second time.
    manager->setSubscriptionObserver([&subscribed] { ++subscribed; });
    ASSERT_TRUE(pws.device->subscribeToPhone(BLERequestManager::kCharacteristicUuid));
    rt.drain();
    EXPECT_EQ(subscribed, 1);
    manager->publishAgain();
    rt.drain();
    // The subscription has to be gone on both sides. If the manager still believed in it, commands
    // would go to a central that no longer listens.
    EXPECT_FALSE(manager->isRemoteCentralSubscribedToOurCharecteristic());
    EXPECT_FALSE(pws.device->isSubscribedToPhone(BLERequestManager::kCharacteristicUuid));
    EXPECT_EQ(rt.radio().phoneServices().size(), 1u);
    ASSERT_TRUE(pws.device->subscribeToPhone(BLERequestManager::kCharacteristicUuid));
    rt.drain();
    EXPECT_EQ(subscribed, 2);
    EXPECT_EQ(send(ApplicationCommand(CommandCase::systemStatus07)), std::vector<std::string>{"1"});
    EXPECT_EQ(pws.heard->frames.size(), 1u);
}

TEST_F(BLERequestManagerTest, OnlyTheConnectedPowerSupplyMaySubscribeAndHearFrames) {
    rt.drain();
    auto stranger = addConnected();
    auto pws = addConnected();
    manager->setConnectedPeripheral(pws.device->identifier());

    // The radio accepts the stranger's subscription, so this returns true. It is the manager that
    // must not count a central other than the connected peripheral.
    ASSERT_TRUE(stranger.device->subscribeToPhone(BLERequestManager::kCharacteristicUuid));
    rt.drain();
    EXPECT_FALSE(manager->isRemoteCentralSubscribedToOurCharecteristic());
    const ApplicationCommand wifi =
        ApplicationCommand::wifiParams({std::int64_t{1}, std::int64_t{1}, std::string("home"),
                                        std::string("secret"), std::uint8_t{3}});
    EXPECT_EQ(send(wifi), std::vector<std::string>{"-94"});
    rt.advance(46s);  // its retries run out
    EXPECT_TRUE(stranger.heard->frames.empty());

    ASSERT_TRUE(pws.device->subscribeToPhone(BLERequestManager::kCharacteristicUuid));
    rt.drain();
    ASSERT_TRUE(manager->isRemoteCentralSubscribedToOurCharecteristic());
    const ApplicationCommand status(CommandCase::systemStatus07);
    // The stranger is still subscribed at this point, so the frame must be addressed to the one
    // central and not sent to all subscribers.
    EXPECT_EQ(send(status), std::vector<std::string>{"1"});
    ASSERT_EQ(pws.heard->frames.size(), 1u);
    EXPECT_EQ(pws.heard->frames[0], *TextFrame::make(status, status.getExtraArgs()));
    EXPECT_TRUE(stranger.heard->frames.empty());

    // Another robot connected now: the old subscriber is forgotten.
    manager->setConnectedPeripheral(stranger.device->identifier());
    EXPECT_FALSE(manager->isRemoteCentralSubscribedToOurCharecteristic());
}

TEST_F(BLERequestManagerTest, NothingSubscribedReportsMinus94OncePerCommand) {
    rt.drain();
    auto heard = std::make_shared<std::vector<std::string>>();
    manager->sendCommand(ApplicationCommand(CommandCase::readPSState), std::nullopt,
                         [heard](const ApplicationCommand&, const StatusDictionary& status) {
                             heard->push_back(status.begin()->first);
                         });
    // Leaves time for retries. They may find no subscriber again, but the caller must not hear a
    // second -94.
    rt.advance(13s);
    EXPECT_EQ(*heard, std::vector<std::string>{"-94"});
}

TEST_F(BLERequestManagerTest, AFrameLongerThanTheLinkAllowsIsRefusedNotCut) {
    rt.drain();
    // 23 less the 3 header bytes gives the 20 noted here, which is too short for the status
    // command's frame. A cut frame would reach the power supply with its end missing.
    auto pws = addConnected(23);  // 20 bytes per notification
    manager->setConnectedPeripheral(pws.device->identifier());
    ASSERT_TRUE(pws.device->subscribeToPhone(BLERequestManager::kCharacteristicUuid));
    rt.drain();
    EXPECT_EQ(send(ApplicationCommand(CommandCase::systemStatus07)),
              std::vector<std::string>{"-94"});
    rt.advance(13s);
    EXPECT_TRUE(pws.heard->frames.empty());
    EXPECT_EQ(manager->operationQueueManager()->count(), 0u);  // given up at once
}

TEST_F(BLERequestManagerTest, AFrameHeldByAFullTransmitQueueGoesOutWhenThereIsRoom) {
    rt.drain();
    auto pws = addConnected();
    manager->setConnectedPeripheral(pws.device->identifier());
    ASSERT_TRUE(pws.device->subscribeToPhone(BLERequestManager::kCharacteristicUuid));
    rt.drain();
    // Room for one notification, which the 'x' below takes up. Nothing is drained in between, so
    // the queue is still full when the command is sent.
    rt.radio().setTransmitQueueCapacity(1);
    ASSERT_TRUE(manager->peripheralManager()->updateValue(
        {'x'}, BLERequestManager::kCharacteristicUuid, {*manager->central()}));

    auto heard = std::make_shared<std::vector<std::string>>();
    const ApplicationCommand status(CommandCase::systemStatus07);
    manager->sendCommand(status, std::nullopt,
                         [heard](const ApplicationCommand&, const StatusDictionary& s) {
                             heard->push_back(s.begin()->first);
                         });
    rt.drain();
    EXPECT_EQ(*heard, std::vector<std::string>{"1"});
    // The first frame is the 'x' that filled the queue and the second is the held command, sent
    // once and unchanged.
    ASSERT_EQ(pws.heard->frames.size(), 2u);
    EXPECT_EQ(pws.heard->frames[1], *TextFrame::make(status, std::nullopt));
}

TEST_F(BLERequestManagerTest, AHeldFrameIsDroppedWhenThePowerSupplyUnsubscribes) {
    rt.drain();
    auto pws = addConnected();
    manager->setConnectedPeripheral(pws.device->identifier());
    ASSERT_TRUE(pws.device->subscribeToPhone(BLERequestManager::kCharacteristicUuid));
    rt.drain();
    // With no room at all the frame cannot leave, so it stays held through the drain and its
    // caller hears nothing yet.
    rt.radio().setTransmitQueueCapacity(0);
    auto heard = std::make_shared<std::vector<std::string>>();
    manager->sendCommand(ApplicationCommand(CommandCase::readPSState), std::nullopt,
                         [heard](const ApplicationCommand&, const StatusDictionary& s) {
                             heard->push_back(s.begin()->first);
                         });
    rt.drain();
    EXPECT_TRUE(heard->empty());  // held
    pws.device->unsubscribeFromPhone(BLERequestManager::kCharacteristicUuid);
    rt.drain();
    // Unsubscribing settles the held command with the same status as having no subscriber. The
    // later advance checks that no retry reports it again or sends the frame.
    EXPECT_EQ(*heard, std::vector<std::string>{"-94"});
    rt.advance(13s);
    EXPECT_EQ(heard->size(), 1u);
    EXPECT_TRUE(pws.heard->frames.empty());
}

}  // namespace
}  // namespace quellarion::testing
