/*
 * Converts between the hexadecimal text frames of the link and the byte packets inside them,
 * holding no state between calls. For a command, decodeCommand strips the prefix, separates packet
 * text from checksum text, has unhex and checksum confirm the split, and takes the arguments out
 * through argumentsOf. In the other direction, answer lays out the reply bytes, sums them itself
 * and appends the sum to their hex text.
 */
#include "robot/DeviceFrames.h"

#include <cstdio>

namespace quellarion::sim {

namespace {

// Both letter cases are accepted; -1 marks a character that is no hexadecimal digit, which unhex
// turns into a refusal.
int nibble(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The bytes after the command byte: which of them are the argument bytes
// depends on the profile's framing.
ByteList argumentsOf(std::uint16_t profile, const ByteList& packet) {
    // Five bytes are just the head and the command byte, so there is nothing to cut. The length
    // byte N is skipped without being compared with the real count. With the default framing, a
    // tail of 00 02 00 78 gives the arguments 00 78.
    if (packet.size() <= 5) {
        return {};
    }
    ByteList tail(packet.begin() + 5, packet.end());
    switch (profile) {
        case 0xFFF8:  // N, args (no 00 before N)
            return tail.size() > 1 ? ByteList(tail.begin() + 1, tail.end()) : ByteList{};
        case 0xFFFB:  // one checksum byte
            return {};
        default:  // 00, N, args; FFF9 also without any length field when there are none
            return tail.size() > 2 ? ByteList(tail.begin() + 2, tail.end()) : ByteList{};
    }
}

}  // namespace

std::string DeviceFrames::checksum(const ByteList& bytes) {
    unsigned long sum = 0;
    for (auto b : bytes) {
        sum += b;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%2lX", sum);
    std::string out = text;
    // Padding applies to three characters alone: a sum of 0x2AC becomes "02ac", while a sum below
    // 0x100 keeps its two characters.
    if (out.size() == 3) {
        out = "0" + out;
    }
    for (auto& c : out) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string DeviceFrames::hex(const ByteList& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 0x0F]);
    }
    return out;
}

std::optional<ByteList> DeviceFrames::unhex(std::string_view text) {
    // An odd length cannot be whole bytes. Empty text is valid and gives an empty list, not a
    // refusal.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    ByteList out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]);
        const int lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::optional<CommandFrame> DeviceFrames::decodeCommand(std::string_view text) {
    CommandFrame frame;
    std::string_view body;
    static constexpr std::string_view kNetwork = "Network:";
    static constexpr std::string_view kCommand = "Command[";
    if (text.substr(0, kNetwork.size()) == kNetwork) {
        frame.network = true;
        body = text.substr(kNetwork.size());
    } else if (text.substr(0, kCommand.size()) == kCommand) {
        // The first "]:" ends the name, so a name that itself contains "]:" would be cut there.
        const auto end = text.find("]:", kCommand.size());
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        frame.name = std::string(text.substr(kCommand.size(), end - kCommand.size()));
        body = text.substr(end + 2);
    } else {
        return std::nullopt;
    }
    // The checksum has four characters, five once the sum passes 0xFFFF.
    for (std::size_t length : {4u, 5u}) {
        if (body.size() <= length) {
            continue;
        }
        // unhex refuses odd lengths, so the parity of the body decides which checksum length can
        // fit. "ab03fff80702ac" has 14 characters: four are taken as "02ac", and the other ten
        // decode to bytes that sum to 0x2AC. The packet may use capitals, but the checksum must be
        // lower-case to compare equal.
        auto packet = unhex(body.substr(0, body.size() - length));
        if (!packet || checksum(*packet) != body.substr(body.size() - length)) {
            continue;
        }
        if (packet->size() < 5 || (*packet)[0] != 0xAB || (*packet)[1] != 0x03) {
            return std::nullopt;
        }
        frame.profile = static_cast<std::uint16_t>(((*packet)[2] << 8) | (*packet)[3]);
        frame.command = (*packet)[4];
        frame.arguments = argumentsOf(frame.profile, *packet);
        frame.packet = std::move(*packet);
        return frame;
    }
    return std::nullopt;
}

std::string DeviceFrames::answer(std::uint16_t profile, std::uint8_t command, std::uint8_t status,
                                 const ByteList& payload) {
    // The status byte counts as data, so an empty payload has length 1. Acknowledging FFF8/05
    // gives "ab03fff805000100" followed by "02ab".
    const std::size_t length = payload.size() + 1;
    ByteList bytes;
    bytes.reserve(8 + payload.size());
    bytes.assign({0xAB, 0x03, static_cast<std::uint8_t>(profile >> 8),
                  static_cast<std::uint8_t>(profile & 0xFF), command,
                  static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF),
                  status});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // Four characters always: the phone collects exactly four after the data.
    // Up to 0xFFFF this is the text of checksum(); above, its low 16 bits.
    unsigned long sum = 0;
    for (auto b : bytes) {
        sum += b;
    }
    char text[8];
    std::snprintf(text, sizeof text, "%04lx", sum & 0xFFFF);
    return hex(bytes) + text;
}

}  // namespace quellarion::sim
