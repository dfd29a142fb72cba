#include "protocol/factories/ReadParametersFromRobotFactory.h"

namespace quellarion {

// Reads carry no arguments; the list is not looked at.
std::optional<Bytes> ReadParametersFromRobotFactory::createPacket(
    const ApplicationCommand&, std::uint8_t command, const std::optional<CommandArguments>&) const {
    return detail::withLengthField(detail::frameHead(getProfileName(), command), {});
}

}  // namespace quellarion
