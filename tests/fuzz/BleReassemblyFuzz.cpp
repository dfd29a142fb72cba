// Feeds arbitrary notification text, cut at arbitrary places, through the
// Bluetooth answer reassembly, the command queue's verdicts, the answer
// parsers and the dispatch of their findings (state holders, the Bluetooth
// manager's routing to a controller, the move to the cloud), with arbitrary
// commands queued, holder flags and transport choices set and timeouts firing
// in between: nothing may crash, read outside the text or leave the
// reassembly growing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "ble/BLEFrameSender.h"
#include "ble/BLEQueueManager.h"
#include "ble/BLEResponseManager.h"
#include "ble/QuellarionBLEManager.h"
#include "foundation/HexConversions.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/session/TransportChoice.h"
#include "protocol/commands/CommandTable.h"
#include "protocol/session/QuellarionDataProtocol.h"
#include "support/ScopedRuntime.h"

using namespace quellarion;

namespace {

class Sender final : public BLEFrameSender {
  public:
    void sendFrame(const ApplicationCommand&, const std::string&, SendCompletion done) override {
        done(static_cast<SendResult>(next++ % 4));
    }
    unsigned next = 0;
};

// A controller that takes each history record out, as the real one does.
class Controller final : public QuellarionDataProtocol {
  public:
    void systemChangeData(const ResponseData&) override {}
    void pwsFeaturesSupport(const PWSFeatureSupportList&) override {}
    void observeCommandsAcknolageWithData(AppCommand, const ResponseData&,
                                          const StatusDictionary&) override {}
    void syncBLEHistoryDataToServer(const std::shared_ptr<HistoryDataFromRobot>& data) override {
        if (data) {
            data->systemData.reset();
        }
    }
    void connectionStatusChange(RobotConnectionStatus) override {}
    void NotifyHistoryDataIsReady() override {}
};

const char kHex[] = "0123456789abcdef";

// A well-formed answer around the fuzzer's profile, command and data, so that
// the parsers behind the checksum are reached.
std::string wellFormed(std::uint8_t profile, std::uint8_t command, const std::string& data) {
    static constexpr const char* kProfiles[] = {"fff7", "fff8", "ffe9", "fff9", "fffa", "ffea",
                                                "fffb", "fffc", "fffd", "fffe", "ffff"};
    std::string hexData;
    for (unsigned char c : data.substr(0, 512)) {
        hexData.push_back(kHex[c >> 4]);
        hexData.push_back(kHex[c & 0x0F]);
    }
    if (hexData.empty()) {
        hexData = "00";
    }
    char length[16];
    std::snprintf(length, sizeof length, "%04zx", (hexData.size() / 2) & 0xFFFF);
    std::string body = std::string("ab03") + kProfiles[profile % 11] + kHex[command >> 4] +
                       kHex[command & 0x0F] + length + hexData;
    unsigned sum = 0;
    const auto bytes = dataFromHexString(body);
    for (auto b : *bytes) {
        sum += b;
    }
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "%04x", sum & 0xFFFF);
    return body + checksum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing::ScopedRuntime* runtime = new testing::ScopedRuntime();
    if (size < 4) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::uint8_t commands = data[1];
    const std::uint8_t profile = data[2];
    const std::uint8_t command = data[3];
    data += 4;
    size -= 4;

    auto sender = std::make_shared<Sender>();
    auto queue = std::make_shared<BLEQueueManager>(sender);
    auto manager = BLEResponseManager::make(queue);
    static auto controller = std::make_shared<Controller>();
    const auto bluetooth = QuellarionBLEManager::shared();
    bluetooth->dataDelegate = controller;
    manager->delegate = bluetooth;
    manager->internalPwsData->didSet = (commands & 0x08u) != 0;
    manager->internalRobotData->didSet = (commands & 0x10u) != 0;
    if (commands & 0x20u) {
        manager->internalPwsData->quickModesModel =
            std::vector<QuickModeFeatureModel>{{QuickModeType::floorOnly, true},
                                               {QuickModeType::fastMode, false},
                                               {std::nullopt, std::nullopt}};
    }
    static constexpr ConectivityType kChoices[] = {ConectivityType::ble, ConectivityType::manualBle,
                                                   ConectivityType::wifi,
                                                   ConectivityType::manualWifi};
    TransportChoice::current()->setConectivityType(kChoices[(mode >> 3) & 0x03u]);
    if (mode & 0x20u) {
        manager->setSwitchConnectivityBlock([](bool, std::optional<StatusDictionary>) {});
    }
    for (unsigned i = 0; i < (commands & 0x07u); ++i) {
        const ApplicationCommand next(
            static_cast<CommandCase>((commands * 31u + i * 7u + command) % kCommandCount));
        queue->add(OperationData{next, next.getExtraArgs()}, nullptr);
    }
    runtime->drain();

    std::string text(reinterpret_cast<const char*>(data), size);
    if (mode & 0x01) {
        text = wellFormed(profile, command, text) + ((mode & 0x02) ? text.substr(0, 40) : "");
    } else if (mode & 0x02) {
        // Hexadecimal digits only, as the power supply sends them.
        for (auto& c : text) {
            c = kHex[static_cast<unsigned char>(c) & 0x0F];
        }
    }
    // Cut points from the text itself: each notification 1 to 64 characters.
    std::size_t at = 0;
    std::size_t cut = 0;
    while (at < text.size()) {
        const std::size_t length =
            1 + (static_cast<unsigned char>(text[(cut++ * 13) % text.size()]) + mode) % 64;
        (void)manager->receiveNotification(std::string_view(text).substr(at, length));
        at += length;
        if (mode & 0x04) {
            runtime->advance(std::chrono::seconds(4));
        } else {
            runtime->drain();
        }
        // One answer at most is held: 2 x 512 + 18 characters plus one notification.
        if (manager->pendingCharacters() > 2 * 512 + 18 + 64) {
            __builtin_trap();
        }
    }
    queue.reset();
    runtime->advance(std::chrono::seconds(60));
    return 0;
}
