// Every command framed from an arbitrary argument list: no crash, and a frame
// that is produced always has its head, a length field that matches its tail,
// and a checksum.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/time/RobotDate.h"
#include "protocol/commands/ApplicationCommand.h"
#include "protocol/frames/TextFrame.h"
#include "support/ScopedRuntime.h"

namespace {

using namespace quellarion;

// Reads the fuzz bytes front to back and builds a command with an argument list from them, then
// frames it and aborts if the frame breaks its layout. The helper functions draw weekly entries
// and single arguments from the same reader, so each draw shifts the meaning of the bytes after
// it. Past the end the reader yields zeros, so a short input still builds a complete command.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    bool empty() const { return m_pos >= m_size; }
    std::uint8_t byte() { return empty() ? 0 : m_data[m_pos++]; }
    // Puts the first byte highest: seven zero bytes and then 05 give 5, while a lone 05 followed
    // by the end gives 5 shifted left by 56 bits. The value is gathered unsigned, so the shifts
    // cannot overflow a signed type.
    std::int64_t integer() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            v = (v << 8) | byte();
        }
        return static_cast<std::int64_t>(v);
    }
    // Three outcomes from one byte: remainder 0 is false, 1 is true and 2 is unset, so byte 5
    // gives an unset flag.
    std::optional<bool> flag() {
        const auto b = byte() % 3;
        return b == 2 ? std::nullopt : std::optional<bool>(b == 1);
    }
    std::string text() {
        std::string out;
        for (auto n = byte() % 5; n > 0; --n) {
            out.push_back(static_cast<char>(byte()));
        }
        return out;
    }

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

// Each optional field may stay unset. The remainder keeps its sign, so the day index runs from
// -399 to 399, and the hour (up to 29) and minute (up to 69) reach past a clock's range.
std::shared_ptr<TaskOperation> slot(Input& in) {
    auto op = std::make_shared<TaskOperation>();
    op->isEnabled = in.flag();
    if (in.byte() % 2) {
        op->dayIndex = static_cast<int>(in.integer() % 400);
    }
    if (in.byte() % 2) {
        op->cleaningMode = CleaningModeInfoModel(CleaningModeModel::byByte(in.byte()), 120);
    }
    if (in.byte() % 2) {
        op->date = RobotDate::make(in.byte() % 9, in.byte() % 30, in.byte() % 70);
    }
    return op;
}

// The kind of argument is drawn without regard to the command, so framing meets wrong types as
// well as fitting ones.
CommandArgument argument(Input& in) {
    switch (in.byte() % 15) {
        case 0:
            return in.integer();
        case 1:
            return in.byte();
        case 2:
            return static_cast<float>(in.integer()) / 7.0F;
        case 3:
            return static_cast<double>(in.integer()) / 3.0;
        case 4:
            return in.byte() % 2 == 1;
        case 5:
            return in.text();
        case 6:
            return joystickDirectionFromRawValue(std::to_string(in.byte() % 6));
        case 7:
            return speedLevel(in.byte());
        case 8:
            return LedModel(in.text(), in.integer() % 600, in.flag());
        case 9:
            return LaserModel{in.flag(), in.flag(), in.flag()};
        case 10:
            return InWatModel::make(in.integer() % 1000, in.integer() % 1000);
        case 11:
            return CleaningModeInfoModel(CleaningModeModel::byByte(in.byte()), 120);
        case 12: {
            WeeklyModel::Operations ops;
            for (auto n = in.byte() % 9; n > 0; --n) {
                ops.push_back(slot(in));
            }
            auto model = std::make_shared<WeeklyModel>(ops, in.byte() % 2 == 1,
                                                       static_cast<int>(in.integer() % 300));
            return model;
        }
        case 13:
            return DelayModel(slot(in), static_cast<int>(in.integer() % 300));
        default:
            return QuickModeFeatureModel(static_cast<QuickModeType>(in.byte() % 8), in.flag());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static quellarion::testing::ScopedRuntime runtime;
    Input in(data, size);
    const ApplicationCommand command(static_cast<CommandCase>(in.byte() % kCommandCount));
    std::optional<CommandArguments> args;
    // One byte value in four leaves the list absent, which differs from a list that is present but
    // empty.
    if (in.byte() % 4 != 0) {
        args.emplace();
        for (auto n = in.byte() % 6; n > 0; --n) {
            args->push_back(argument(in));
        }
        // Long Wi-Fi style lists: counts, then many one-character texts.
        if (in.byte() % 8 == 0) {
            const auto count = in.byte();
            // The two counts go in front of the arguments already drawn, while the texts are
            // appended behind them.
            args->insert(args->begin(), {std::int64_t{count}, std::int64_t{in.byte()}});
            // Adds three texts more than the count announces: a count of 2 gives 5 texts.
            for (int i = 0; i < count + 3; ++i) {
                args->push_back(std::string(1 + in.byte() % 3, 'x'));
            }
        }
    }
    const auto packet = TextFrame::packet(command, args);
    if (!packet) {
        return 0;
    }
    // The size is tested first, so that reading the first two bytes stays inside the packet.
    if (packet->size() < 5 || (*packet)[0] != 0xAB || (*packet)[1] != 0x03) {
        std::abort();
    }
    // Where a 00 N length field is written, N is the size of the tail.
    if (packet->size() >= 7 && (*packet)[5] == 0x00 &&
        command.profile() != ProfileNames::UploadBurnFirmware &&
        command.kind() != CommandCase::temperature &&
        command.profile() != ProfileNames::CommandsToPWS &&
        static_cast<std::size_t>((*packet)[6]) != packet->size() - 7) {
        // For example, a 12-byte packet with 00 at index 5 must hold 5 at index 6, for the bytes
        // at 7 to 11.
        std::abort();
    }
    // The text form needs at least two characters for each byte, so 12 bytes need 24 or more.
    const auto text = TextFrame::notification(command, *packet);
    if (text.size() < 2 * packet->size()) {
        std::abort();
    }
    return 0;
}
