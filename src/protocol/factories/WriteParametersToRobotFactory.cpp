/*
 * Encodes robot settings as at most two argument bytes, reading the first argument in the type the
 * command expects. Numbers pass through truncatedByte, which cycleTimeFits shares, so an early
 * check and the encoding agree. An empty list means there is nothing to encode; an empty optional
 * means a number is out of range.
 */
#include "protocol/factories/WriteParametersToRobotFactory.h"

#include <cmath>

namespace quellarion {

namespace {

// A non-negative finite number whose whole part fits one byte.
std::optional<std::uint8_t> truncatedByte(double value) {
    // The range is tested first because converting an out-of-range double is undefined. 255.9
    // gives 255; 256 and -0.5 are refused.
    if (!std::isfinite(value) || value < 0 || value >= 256) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

bool WriteParametersToRobotFactory::cycleTimeFits(float minutes) {
    return truncatedByte(minutes).has_value();
}

std::optional<Bytes> WriteParametersToRobotFactory::createArgsForPacket(
    const ApplicationCommand& appCommand, const std::optional<CommandArguments>& fromArgs,
    std::uint8_t /*command*/) const {
    if (!fromArgs) {
        return Bytes{};
    }
    const auto& args = *fromArgs;
    switch (appCommand.kind()) {
        case CommandCase::cycleTime: {
            const auto* minutes = argumentAt<float>(args, 0);
            if (!minutes) {
                // A list without a float in front still gives two bytes here, while the cases
                // below give none for a missing value.
                return Bytes{0x00, 0xFF};
            }
            auto byte = truncatedByte(*minutes);
            if (!byte) {
                return std::nullopt;
            }
            return Bytes{0x00, *byte};
        }
        case CommandCase::navigateMethodCleanMode: {
            const auto* info = argumentAt<CleaningModeInfoModel>(args, 0);
            if (!info || !info->mode) {
                return Bytes{};
            }
            return Bytes{info->mode->bluetoothByte()};
        }
        case CommandCase::climbingWallTime: {
            const auto* value = argumentAt<double>(args, 0);
            if (!value) {
                return Bytes{};
            }
            // The division comes before the truncation: 100 / 6 is 16.67 and gives 16. Values from
            // 0 to just below 1536 fit.
            auto byte = truncatedByte(*value / 6);
            if (!byte) {
                return std::nullopt;
            }
            return Bytes{*byte};
        }
        case CommandCase::smartVisionEnabled: {
            const auto* enabled = argumentAt<bool>(args, 0);
            if (!enabled) {
                return Bytes{};
            }
            return Bytes{static_cast<std::uint8_t>(*enabled ? 0x01 : 0x00)};
        }
        default:
            return Bytes{};
    }
}

}  // namespace quellarion
