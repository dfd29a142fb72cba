#pragma once

#include <memory>
#include <optional>
#include <string>

#include "protocol/commands/ApplicationCommand.h"
#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion {

class Convertors {
  public:
    // A new packet factory for the command: the one of its profile key, except
    // for temperature, whose request the power-supply factory ("FFF8") builds.
    // Nothing for getStatusRead, whose profile has no factory.
    static std::unique_ptr<ProfileFactoryProtocol> getFactory(const ApplicationCommand& appCommand);

    // Today's English weekday name in the device's own zone.
    static std::optional<std::string> getCurrentDay();
};

}  // namespace quellarion
