/*
 * Builds the frames that write the quick-start setting, the in-water parameters and the clock.
 * createPacket asks createArgsForPacket for the argument bytes, which picks a helper by command.
 * Three results must be kept apart on the way back: bytes give a frame with a length field, an
 * empty list gives the bare head, and nullopt gives no frame.
 */
#include "protocol/WriteParametersToPWSFactory.h"

#include <chrono>

#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// The bit of each quick-start button in the power supply's quick-start byte.
int quickStartBit(QuickModeType type) {
    switch (type) {
        case QuickModeType::weeklyTimerOne:
            return 0;
        case QuickModeType::weeklyTimerTwo:
            return 1;
        case QuickModeType::weeklyTimerThree:
            return 2;
        case QuickModeType::delay:
            return 3;
        case QuickModeType::fbiIndicator:
            return 4;
        case QuickModeType::floorOnly:
            return 5;
        case QuickModeType::fastMode:
            return 6;
        case QuickModeType::pickupMode:
            return 7;
    }
    return 0;
}

}  // namespace

std::optional<Bytes> WriteParametersToPWSFactory::createQuickStartPacket(
    const QuickModeFeatureModel& from) {
    // An incomplete model gives an empty list, not nullopt, so createPacket still produces a
    // frame, only without arguments.
    if (!from.type || !from.isEnabled) {
        return Bytes{};
    }
    // Disabling sends a byte with no bit set, whatever the button type is.
    if (!*from.isEnabled) {
        return Bytes{0x00};
    }
    // Exactly one bit is set: delay has bit 3 and gives 0x08, pickupMode has bit 7 and gives 0x80,
    // the highest bit that fits the byte.
    return Bytes{static_cast<std::uint8_t>(1U << quickStartBit(*from.type))};
}

std::optional<Bytes> WriteParametersToPWSFactory::createInWatPacket(const InWatModel& from) {
    if (!from.periodicInterval || !from.preHoldTime) {
        return Bytes{};
    }
    const auto interval = from.periodicInterval->truncatedInteger();
    const auto prehold = from.preHoldTime->truncatedInteger();
    // Values that are present but have no integer form, or that oneByte refuses below, cancel the
    // frame, while missing values above only leave the arguments out.
    if (!interval || !prehold) {
        return std::nullopt;
    }
    auto intervalByte = detail::oneByte(*interval);
    auto preholdByte = detail::oneByte(*prehold);
    if (!intervalByte || !preholdByte) {
        return std::nullopt;
    }
    return Bytes{*intervalByte, *preholdByte};
}

std::optional<Bytes> WriteParametersToPWSFactory::createArgsForPacket(
    const ApplicationCommand& appCommand, const std::optional<CommandArguments>& fromArgs) const {
    // An empty list that outlives the call, so args can be a plain reference in both cases and
    // nothing is copied.
    static const CommandArguments kNone;
    const auto& args = fromArgs ? *fromArgs : kNone;
    switch (appCommand.kind()) {
        case CommandCase::featureEnableDisable: {
            const auto* model = argumentAt<QuickModeFeatureModel>(args, 0);
            return model ? createQuickStartPacket(*model) : Bytes{};
        }
        case CommandCase::setInWatParams: {
            // The argument holds a shared pointer, so two things can be absent: the argument
            // itself and the model it points to.
            const auto* model = argumentAt<std::shared_ptr<InWatModel>>(args, 0);
            return model && *model ? createInWatPacket(**model) : Bytes{};
        }
        case CommandCase::realTimeClock: {
            // The arguments are ignored here. The time is read while the packet is being built, so
            // a packet kept for later carries an old time.
            const auto calendar = platform::Runtime::current().layer<platform::DeviceCalendar>();
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(calendar->now().time_since_epoch())
                    .count();
            return toByteArray(seconds);
        }
        default:
            return Bytes{};
    }
}

// Without argument bytes the frame ends with the command byte: no length field.
std::optional<Bytes> WriteParametersToPWSFactory::createPacket(
    const ApplicationCommand& appCommand, std::uint8_t command,
    const std::optional<CommandArguments>& params) const {
    auto args = createArgsForPacket(appCommand, params);
    if (!args) {
        return std::nullopt;
    }
    auto head = detail::frameHead(getProfileName(), command);
    if (args->empty()) {
        return head;
    }
    return detail::withLengthField(std::move(head), *args);
}

}  // namespace quellarion
