/*
 * Builds frames whose argument is a single byte. createPacket gets that byte from
 * createArgsForPacket and puts it, with a length field, behind the frame head; if no byte can be
 * made, there is no frame.
 */
#include "protocol/TechnicianAppFactory.h"

namespace quellarion {

std::optional<Bytes> TechnicianAppFactory::createArgsForPacket(
    const ApplicationCommand& appCommand, const std::optional<CommandArguments>& fromArgs,
    std::uint8_t) const {
    if (appCommand.kind() != CommandCase::productionReset) {
        return Bytes{0x00};
    }
    // A missing argument list and a first argument that is not found as std::int64_t both end in
    // the default 0x02, whereas a value that oneByte refuses cancels the packet.
    const auto* value = fromArgs ? argumentAt<std::int64_t>(*fromArgs, 0) : nullptr;
    if (!value) {
        return Bytes{0x02};
    }
    auto byte = detail::oneByte(*value);
    if (!byte) {
        return std::nullopt;
    }
    return Bytes{*byte};
}

std::optional<Bytes> TechnicianAppFactory::createPacket(
    const ApplicationCommand& appCommand, std::uint8_t command,
    const std::optional<CommandArguments>& params) const {
    auto args = createArgsForPacket(appCommand, params, command);
    if (!args) {
        return std::nullopt;
    }
    return detail::withLengthField(detail::frameHead(getProfileName(), command), *args);
}

}  // namespace quellarion
