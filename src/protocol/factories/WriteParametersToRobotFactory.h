#pragma once

#include <optional>
#include <string>
#include <utility>

#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion {

// The frames of the robot settings ("FFE9"): cycle time, cleaning mode.
class WriteParametersToRobotFactory final : public LengthFramedProfileFactory {
  public:
    explicit WriteParametersToRobotFactory(std::string profileName)
        : profileName(std::move(profileName)) {}

    std::string getProfileName() const override { return profileName.value_or(""); }

    // The argument bytes; nothing when a value does not fit its byte or field.
    std::optional<Bytes> createArgsForPacket(const ApplicationCommand& appCommand,
                                             const std::optional<CommandArguments>& fromArgs,
                                             std::uint8_t command) const override;

    // Whether a cycle time in minutes fits its byte: finite, not negative, a
    // whole part below 256.
    static bool cycleTimeFits(float minutes);

    std::optional<std::string> profileName;
};

}  // namespace quellarion
