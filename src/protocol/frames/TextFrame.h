#pragma once

#include <optional>
#include <string>

#include "foundation/HexConversions.h"
#include "protocol/commands/ApplicationCommand.h"

namespace quellarion {

// The text notification that carries one command frame to the power supply:
// "Network:" for the Wi-Fi credentials, "Command[" + display name + "]:" for
// every other command, then the frame as lower-case hexadecimal text and the
// frame's checksum text.
class TextFrame {
  public:
    // The sum of all bytes (no wrap-around) as upper-case hexadecimal of at least
    // two characters, left-padded with a blank; "0" put in front of a
    // three-character result; then lower-cased ("02ac", " 5", "10000").
    static std::string Checksum(const Bytes& forPacket);

    // The notification text for an already built frame.
    static std::string notification(const ApplicationCommand& appCommand, const Bytes& packet);

    // Builds the command's frame with its factory and command byte from the
    // given argument list. Nothing when the command has no factory or the
    // factory refuses the arguments.
    static std::optional<Bytes> packet(const ApplicationCommand& appCommand,
                                       const std::optional<CommandArguments>& params);

    // packet(), then notification().
    static std::optional<std::string> make(const ApplicationCommand& appCommand,
                                           const std::optional<CommandArguments>& params);
};

}  // namespace quellarion
