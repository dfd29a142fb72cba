/*
 * Turns a command into the text sent to the power supply: its factory builds the frame, then a
 * label, the frame's hexadecimal digits and a checksum are joined, and a missing or refused frame
 * yields no text at all.
 */
#include "protocol/frames/TextFrame.h"

#include <cstdint>
#include <cstdio>

#include "protocol/frames/Convertors.h"

namespace quellarion {

std::string TextFrame::Checksum(const Bytes& forPacket) {
    std::uint64_t sum = 0;
    for (auto byte : forPacket) {
        sum += byte;
    }
    char buffer[24];
    // Width 2 pads with a blank, not a zero, so a sum of 5 gives " 5"; a 64-bit sum needs at most
    // 16 digits, which fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%2llX", static_cast<unsigned long long>(sum));
    std::string text(buffer);
    if (text.size() == 3) {
        text.insert(text.begin(), '0');
    }
    for (auto& c : text) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

std::string TextFrame::notification(const ApplicationCommand& appCommand, const Bytes& packet) {
    std::string text = appCommand.kind() == CommandCase::wifiParams
                           ? std::string("Network:")
                           : "Command[" + appCommand.getCommandName() + "]:";
    text += toHexString(packet);
    // The sum covers the frame's bytes, not the label or the digits: frame 01 0a sums to 11, so
    // the text ends in "010a b".
    text += Checksum(packet);
    return text;
}

std::optional<Bytes> TextFrame::packet(const ApplicationCommand& appCommand,
                                       const std::optional<CommandArguments>& params) {
    const auto factory = Convertors::getFactory(appCommand);
    if (!factory) {
        return std::nullopt;
    }
    return factory->createPacket(appCommand, appCommand.getCommandByte(), params);
}

std::optional<std::string> TextFrame::make(const ApplicationCommand& appCommand,
                                           const std::optional<CommandArguments>& params) {
    auto bytes = packet(appCommand, params);
    if (!bytes) {
        return std::nullopt;
    }
    return notification(appCommand, *bytes);
}

}  // namespace quellarion
