/*
 * Stores the profile key given at construction; createPacket reads it back through getProfileName
 * to build the frame head and then adds the length field for an empty argument block.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion {

// The frames of the robot setting reads ("FFEA").
class ReadParametersFromRobotFactory final : public ProfileFactoryProtocol {
  public:
    explicit ReadParametersFromRobotFactory(std::string withProfileName)
        : getProfileName_(std::move(withProfileName)) {}

    std::optional<Bytes> createPacket(const ApplicationCommand& appCommand, std::uint8_t command,
                                      const std::optional<CommandArguments>& params) const override;
    // Returns a copy, which stays valid after the factory is gone.
    std::string getProfileName() const override { return getProfileName_; }

    std::string getProfileName_;
};

}  // namespace quellarion
