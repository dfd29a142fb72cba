/*
 * Gives one argument byte: a production reset takes it from the first argument, other commands
 * send 00.
 */
#include "protocol/factories/TechnicianAppFactory.h"

namespace quellarion {

std::optional<Bytes> TechnicianAppFactory::createArgsForPacket(
    const ApplicationCommand& appCommand, const std::optional<CommandArguments>& fromArgs,
    std::uint8_t) const {
    if (appCommand.kind() != CommandCase::productionReset) {
        return Bytes{0x00};
    }
    const auto* value = fromArgs ? argumentAt<std::int64_t>(*fromArgs, 0) : nullptr;
    // A reset without an integer sends 02; an integer outside one byte gives nothing.
    if (!value) {
        return Bytes{0x02};
    }
    auto byte = detail::oneByte(*value);
    if (!byte) {
        return std::nullopt;
    }
    return Bytes{*byte};
}

}  // namespace quellarion
