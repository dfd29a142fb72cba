#pragma once

#include <optional>
#include <string>
#include <utility>

#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion {

// The frames of the power-supply commands ("FFF8"); also builds the temperature request.
class CommandsToPWSFactory final : public ProfileFactoryProtocol {
  public:
    explicit CommandsToPWSFactory(std::string name) : profileName(std::move(name)) {}

    std::optional<Bytes> createPacket(const ApplicationCommand& appCommand, std::uint8_t command,
                                      const std::optional<CommandArguments>& params) const override;
    std::string getProfileName() const override { return profileName.value_or(""); }

    std::optional<std::string> profileName;
};

}  // namespace quellarion
