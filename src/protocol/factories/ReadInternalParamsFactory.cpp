/*
 * Turns a read command into its argument bytes: a bank number for getSystemData, a fixed pattern
 * around the command byte for the two internals reads, and an empty list for other kinds.
 */
#include "protocol/factories/ReadInternalParamsFactory.h"

namespace quellarion {

std::optional<Bytes> ReadInternalParamsFactory::createArgsForPacket(
    const ApplicationCommand& appCommand, const std::optional<CommandArguments>& fromArgs,
    std::uint8_t command) const {
    switch (appCommand.kind()) {
        case CommandCase::getSystemData: {
            const auto* bank = fromArgs ? argumentAt<std::int64_t>(*fromArgs, 0) : nullptr;
            // Without an integer bank the byte is FF; a bank outside one byte, such as 256, gives
            // nothing instead.
            if (!bank) {
                return Bytes{0xFF};
            }
            auto byte = detail::oneByte(*bank);
            if (!byte) {
                return std::nullopt;
            }
            return Bytes{*byte};
        }
        case CommandCase::readInternalsParams:
        case CommandCase::readInternalParamsPWS:
            return Bytes{command, 0x00, 0xFF};
        default:
            return Bytes{};
    }
}

}  // namespace quellarion
