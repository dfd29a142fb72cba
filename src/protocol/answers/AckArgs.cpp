/*
 * Cuts the hexadecimal text of a frame into its fields. fromHexText checks the size of the head,
 * reads the announced number of data bytes and checks the size again, so every later cut lies
 * inside the text. Only the length field is tested for hexadecimal digits; the other fields are
 * passed on as they came.
 */
#include "protocol/answers/AckArgs.h"

#include "foundation/HexConversions.h"

namespace quellarion {

namespace {

// Four hexadecimal digits (no sign, no blank).
std::optional<std::uint16_t> lengthField(std::string_view text) {
    for (char c : text) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) {
            return std::nullopt;
        }
    }
    const auto value = hex2Decimal(text);
    if (!value) {
        return std::nullopt;
    }
    // Loses nothing: the caller passes four digits, so the value is at most 0xFFFF.
    return static_cast<std::uint16_t>(*value);
}

}  // namespace

std::optional<AckArgs> AckArgs::fromHexText(std::string_view text) {
    constexpr std::size_t kHead = 14;
    if (text.size() < kHead) {
        return std::nullopt;
    }
    const auto length = lengthField(text.substr(10, 4));
    if (!length) {
        return std::nullopt;
    }
    // One byte is two characters: a length field of "0003" announces six, so the text needs at
    // least 14 + 6 = 20.
    const std::size_t dataCharacters = 2 * static_cast<std::size_t>(*length);
    if (text.size() < kHead + dataCharacters) {
        return std::nullopt;
    }
    return AckArgs{std::string(text.substr(0, 2)),
                   std::string(text.substr(2, 2)),
                   std::string(text.substr(4, 4)),
                   std::string(text.substr(8, 2)),
                   *length,
                   std::string(text.substr(kHead, dataCharacters)),
                   std::string(text.substr(kHead + dataCharacters))};
}

}  // namespace quellarion
