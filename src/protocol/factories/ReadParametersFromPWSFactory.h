/*
 * Keeps the profile key handed in at construction and gives it out through getProfileName, while
 * createPacket turns a command into a frame or gives nothing.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion {

// The frames of the power-supply setting reads ("FFFA").
class ReadParametersFromPWSFactory final : public ProfileFactoryProtocol {
  public:
    explicit ReadParametersFromPWSFactory(std::string profileName)
        : profileName(std::move(profileName)) {}

    std::optional<Bytes> createPacket(const ApplicationCommand& appCommand, std::uint8_t command,
                                      const std::optional<CommandArguments>& params) const override;
    std::string getProfileName() const override { return profileName.value_or(""); }

    // The constructor fills this; it is public and can be reset, which getProfileName tolerates
    // without throwing.
    std::optional<std::string> profileName;
};

}  // namespace quellarion
