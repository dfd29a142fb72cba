/*
 * Assembles request frames from a fixed head, a length field and argument bytes. An empty result
 * at any step is passed on, so a frame is either complete or not returned.
 */
#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion::detail {

std::optional<Bytes> frameHead(std::string_view profileKey, std::uint8_t command) {
    if (profileKey.size() != 4) {
        return std::nullopt;
    }
    // Checked here so that a bad key is refused before conversion. Key "FFF7" with command 05
    // gives AB 03 FF F7 05.
    for (char c : profileKey) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return std::nullopt;
        }
    }
    auto key = dataFromHexString(profileKey);
    if (!key || key->size() != 2) {
        return std::nullopt;
    }
    return Bytes{0xAB, 0x03, (*key)[0], (*key)[1], command};
}

std::optional<Bytes> withLengthField(std::optional<Bytes> head, const Bytes& args) {
    // The count must fit one byte; 256 would be written as 0. Arguments 01 02 are sent as 00 02 01
    // 02.
    if (!head || args.size() > 255) {
        return std::nullopt;
    }
    head->push_back(0x00);
    head->push_back(static_cast<std::uint8_t>(args.size()));
    head->insert(head->end(), args.begin(), args.end());
    return head;
}

std::optional<std::uint8_t> oneByte(std::int64_t value) {
    if (value < 0 || value > 255) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace quellarion::detail

namespace quellarion {

std::optional<Bytes> LengthFramedProfileFactory::createPacket(
    const ApplicationCommand& appCommand, std::uint8_t command,
    const std::optional<CommandArguments>& params) const {
    auto args = createArgsForPacket(appCommand, params, command);
    // An empty list is not a failure: it gives a frame ending in 00 00.
    if (!args) {
        return std::nullopt;
    }
    return detail::withLengthField(detail::frameHead(getProfileName(), command), *args);
}

}  // namespace quellarion
