#include "protocol/factories/CommandsToPWSFactory.h"

namespace quellarion {

// No command of this profile carries argument bytes. Without a list the frame
// ends with 00 00; with a list it ends with the count byte alone (00), as the
// power supply expects.
std::optional<Bytes> CommandsToPWSFactory::createPacket(
    const ApplicationCommand&, std::uint8_t command,
    const std::optional<CommandArguments>& params) const {
    auto frame = detail::frameHead(getProfileName(), command);
    if (!frame) {
        return std::nullopt;
    }
    if (!params) {
        frame->push_back(0x00);
    }
    frame->push_back(0x00);
    return frame;
}

}  // namespace quellarion
