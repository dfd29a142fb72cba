#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellarion::sim {

using ByteList = std::vector<std::uint8_t>;

// A command text frame as the power supply reads it off the phone's
// characteristic: "Command[" name "]:" or "Network:", then the packet as
// hexadecimal text, then the packet's checksum text.
struct CommandFrame {
    bool network = false;  // "Network:" (the Wi-Fi credentials)
    std::string name;      // the display name between the brackets
    ByteList packet;       // AB 03, two profile bytes, the command byte, the rest
    std::uint16_t profile = 0;
    std::uint8_t command = 0;
    // The argument bytes after the length field (none for a frame without one).
    ByteList arguments;
};

// The device's own reading and writing of the frames of the link.
class DeviceFrames {
  public:
    // The checksum text of a packet: the sum of its bytes as upper-case
    // hexadecimal ("%2X"), "0" put before a three-character sum, lower-cased.
    static std::string checksum(const ByteList& bytes);

    // Reads one command frame. Nothing (the device ignores the frame) when the
    // prefix, the hexadecimal text, the checksum or the packet head is wrong.
    static std::optional<CommandFrame> decodeCommand(std::string_view text);

    // The answer frame text: sop "ab", path "03", profile, command, the 16-bit
    // data length, the data (status byte first) and the four-character checksum
    // of all bytes before it (its low 16 bits), all lower-case hexadecimal.
    static std::string answer(std::uint16_t profile, std::uint8_t command, std::uint8_t status,
                              const ByteList& payload);

    static std::string hex(const ByteList& bytes);
    static std::optional<ByteList> unhex(std::string_view text);
};

}  // namespace quellarion::sim
