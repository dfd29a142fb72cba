#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// The fields of one complete answer of the power supply, cut from its
// reassembled hexadecimal text by character offsets: start of frame (0-1),
// path (2-3), profile key (4-7), command byte (8-9), data length L (10-13, a
// hexadecimal unsigned 16-bit number), L data bytes (the first is the status
// byte) and the checksum text (the rest). The texts are kept as received.
struct AckArgs {
    std::string sop;
    std::string path;
    std::string profile;
    std::string command;
    std::uint16_t dataLength = 0;
    std::string data;
    std::string checkSum;

    // The fields of a complete answer; every ":" is removed first. Nothing when
    // the header is shorter than 14 characters, the length field is not four
    // hexadecimal digits, or the text ends before the L data bytes do.
    static std::optional<AckArgs> createAckArgs(std::string_view answerText);

    bool operator==(const AckArgs&) const = default;
};

}  // namespace quellarion
