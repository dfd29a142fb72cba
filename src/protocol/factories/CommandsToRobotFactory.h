#pragma once

#include <optional>
#include <string>
#include <utility>

#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion {

// The frames of the robot commands ("FFF7"): manual drive, lights, lasers.
class CommandsToRobotFactory final : public LengthFramedProfileFactory {
  public:
    explicit CommandsToRobotFactory(std::string profileName)
        : profileName(std::move(profileName)) {}

    std::string getProfileName() const override { return profileName.value_or(""); }

    // The argument bytes; nothing when a value does not fit its byte or field.
    std::optional<Bytes> createArgsForPacket(const ApplicationCommand& appCommand,
                                             const std::optional<CommandArguments>& fromArgs,
                                             std::uint8_t command) const override;

    std::optional<std::string> profileName;
};

}  // namespace quellarion
