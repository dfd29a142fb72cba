#include "protocol/factories/CommandsToRobotFactory.h"

namespace quellarion {

namespace {

// The argument bytes of manual drive, lights and lasers; none for any other
// command or an element of another kind.
Bytes argumentBytes(const ApplicationCommand& appCommand, const CommandArguments& args) {
    switch (appCommand.kind()) {
        case CommandCase::joystick: {
            const auto* direction = argumentAt<JoystickDirection>(args, 0);
            const auto* speed = argumentAt<SpeedLevel>(args, 1);
            if (!direction || !speed) {
                return {};
            }
            return {argumentByte(*direction), argumentByte(*speed)};
        }
        case CommandCase::led: {
            const auto* model = argumentAt<LedModel>(args, 0);
            return model ? model->argumentBytes().value_or(Bytes{}) : Bytes{};
        }
        case CommandCase::laser: {
            const auto* model = argumentAt<LaserModel>(args, 0);
            return model ? model->argumentBytes().value_or(Bytes{}) : Bytes{};
        }
        default:
            return {};
    }
}

}  // namespace

std::optional<Bytes> CommandsToRobotFactory::createArgsForPacket(
    const ApplicationCommand& appCommand, const std::optional<CommandArguments>& fromArgs,
    std::uint8_t /*command*/) const {
    if (!fromArgs) {
        return Bytes{};
    }
    // A brightness that does not fit its byte is refused, not sent as a frame
    // without arguments.
    if (const auto* led = argumentAt<LedModel>(*fromArgs, 0);
        led && appCommand.kind() == CommandCase::led && led->intensity &&
        !detail::oneByte(*led->intensity)) {
        return std::nullopt;
    }
    return argumentBytes(appCommand, *fromArgs);
}

}  // namespace quellarion
