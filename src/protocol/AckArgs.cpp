/*
 * Cuts an answer in two steps: the fixed header gives the length, and the length gives the border
 * between data and checksum. Each size check comes before the cuts that depend on it, so no
 * substr() starts past the end.
 */
#include "protocol/AckArgs.h"

#include <cctype>

namespace quellarion {

namespace {

constexpr std::size_t kHeaderLength = 14;

std::optional<std::uint16_t> readLength(std::string_view field) {
    if (field.size() != 4) {
        return std::nullopt;
    }
    std::uint16_t value = 0;
    for (char c : field) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Four digits reach at most 0xFFFF, so the cast loses nothing; "001A" runs through 0, 0, 1
        // and 26.
        value = static_cast<std::uint16_t>(value * 16 + digit);
    }
    return value;
}

}  // namespace

std::optional<AckArgs> AckArgs::createAckArgs(std::string_view answerText) {
    std::string text;
    text.reserve(answerText.size());
    for (char c : answerText) {
        if (c != ':') {
            text.push_back(c);
        }
    }
    if (text.size() < kHeaderLength) {
        return std::nullopt;
    }
    const auto length = readLength(std::string_view(text).substr(10, 4));
    if (!length) {
        return std::nullopt;
    }
    // Two characters per byte: "0003" asks for 6, so the text needs at least 20.
    const std::size_t dataCharacters = std::size_t{*length} * 2;
    if (text.size() < kHeaderLength + dataCharacters) {
        return std::nullopt;
    }
    AckArgs args;
    args.sop = text.substr(0, 2);
    args.path = text.substr(2, 2);
    args.profile = text.substr(4, 4);
    args.command = text.substr(8, 2);
    args.dataLength = *length;
    args.data = text.substr(kHeaderLength, dataCharacters);
    // Empty when the text ends right after the data.
    args.checkSum = text.substr(kHeaderLength + dataCharacters);
    return args;
}

}  // namespace quellarion
