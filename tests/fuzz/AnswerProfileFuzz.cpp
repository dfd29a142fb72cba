// Feeds arbitrary answers (profile, command, data) to every answer parser:
// none may crash or read outside the answer, whatever the data holds, and every
// report must render.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "model/holders/WeeklyModel.h"
#include "model/link/BLELinkState.h"
#include "model/time/RobotTimeZoneStore.h"
#include "protocol/answers/AnswerDispatcher.h"
#include "protocol/answers/ResponseDescription.h"
#include "support/ScopedRuntime.h"

using namespace quellarion;

namespace {

// Turns one fuzz input into an answer and dispatches it twice, first as assembled fields and then
// as raw received text. Three leading bytes pick the profile, the command and a set of flags, and
// the rest is the data. The small classes are the collaborators the dispatch needs: a queue
// verdict, a delegate that renders each finding, and a link state holding requests for the parsers
// to take. The link state and the time zone store outlive a call, so each input sets or clears
// them before dispatching.
class Queue final : public BLEQueueManagerProtocol {
  public:
    bool response(const OperationIdentifier& identifier) override {
        return dropFailed && identifier.errorACK.has_value();
    }
    bool dropFailed = false;
};

class Delegate final : public BleResponseProtocol {
  public:
    void finishParsing(const Response& response) override {
        (void)Value(ValueList{detail::describe(response)}).json();
    }
};

class LinkState final : public BLELinkState {
  public:
    // The exchange empties the slot, so a request can be taken once per input: what the first
    // dispatch took is gone for the second. The quick modes model is only read and stays for both.
    std::optional<LedModel> takeTempLedModel() override { return std::exchange(led, {}); }
    std::shared_ptr<WeeklyModel> takeTempWeeklyModel() override {
        return std::exchange(weekly, nullptr);
    }
    std::optional<DelayModel> takeTempDelayModel() override { return std::exchange(delay, {}); }
    std::optional<QuickModeFeatureModel> tempQuickModesModel() const override { return quick; }
    std::optional<LedModel> led;
    std::shared_ptr<WeeklyModel> weekly;
    std::optional<DelayModel> delay;
    std::optional<QuickModeFeatureModel> quick;
};

constexpr std::array<const char*, 8> kProfiles{"FFF7", "FFF8", "FFE9", "FFF9",
                                               "FFFA", "FFEA", "FFFD", "FFFE"};
constexpr std::array<const char*, 24> kCommands{"0a", "10", "05", "06", "07", "09", "45", "47",
                                                "46", "0b", "0E", "0d", "1a", "02", "01", "03",
                                                "04", "cd", "c2", "de", "df", "c3", "c4", "c6"};

const char kHex[] = "0123456789abcdef";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static testing::ScopedRuntime* runtime = new testing::ScopedRuntime();
    // The lambda runs once, on the first call, and needs the runtime created just above it.
    static auto link = [] {
        auto state = std::make_shared<LinkState>();
        runtime->runtime().setLayer<BLELinkState>(state);
        return state;
    }();
    if (size < 3) {
        return 0;
    }
    const std::uint8_t selector = data[0];
    const std::uint8_t commandByte = data[1];
    const std::uint8_t flags = data[2];
    data += 3;
    size -= 3;

    AckArgs answer;
    answer.sop = "ab";
    answer.path = "03";
    // The remainder keeps the index inside the table: selector 10 gives 10 % 8 = 2, which is FFE9.
    answer.profile = kProfiles[selector % kProfiles.size()];
    if (flags & 0x01) {
        answer.command = kCommands[commandByte % kCommands.size()];
    } else {
        // Spells the byte as two digits, so 0x4A becomes "4a" and commands outside the table are
        // reached too.
        answer.command = std::string{kHex[commandByte >> 4], kHex[commandByte & 0x0F]};
    }
    if (flags & 0x02) {
        // Arbitrary characters, not only hexadecimal digits.
        answer.data.assign(reinterpret_cast<const char*>(data), size);
    } else {
        for (std::size_t i = 0; i < size; ++i) {
            answer.data.push_back(kHex[data[i] >> 4]);
            answer.data.push_back(kHex[data[i] & 0x0F]);
        }
    }
    // Counts bytes, not characters: "0a1b" gives 2, and an odd character count rounds down. The
    // cast wraps above 65535.
    answer.dataLength = static_cast<std::uint16_t>(answer.data.size() / 2);

    if (flags & 0x04) {
        link->led = LedModel(std::string("2"), 50, true);
        link->weekly = std::make_shared<WeeklyModel>(WeeklyModel::Operations{}, true, 1);
        link->delay = DelayModel(nullptr, 2);
        link->quick = QuickModeFeatureModel(QuickModeType::floorOnly, true);
    } else {
        link->led.reset();
        link->weekly.reset();
        link->delay.reset();
        link->quick.reset();
    }
    if (flags & 0x08) {
        // The signed cast lets negative values through: selector 0xFF becomes -1 and stores -10.
        // The range is -1280 to 1270 in steps of ten.
        RobotTimeZoneStore::store(static_cast<std::int8_t>(selector) * 10);
    } else {
        RobotTimeZoneStore::clear();
    }

    auto queue = std::make_shared<Queue>();
    queue->dropFailed = (flags & 0x10) != 0;
    auto delegate = std::make_shared<Delegate>();
    (void)AnswerDispatcher::dispatch(answer, queue, delegate);

    // The same bytes as a whole received text.
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Text that gives no answer arguments is skipped.
    if (const auto parsed = AnswerDispatcher::createAckArgs(text)) {
        (void)AnswerDispatcher::dispatch(*parsed, queue, delegate);
    }
    return 0;
}
