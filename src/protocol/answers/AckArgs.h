#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// The fields of one frame, cut from its hexadecimal text by character offsets.
struct AckArgs {
    std::string sop;           // characters 0-1
    std::string path;          // 2-3
    std::string profile;       // 4-7, as received
    std::string command;       // 8-9, as received
    std::uint16_t dataLength;  // 10-13, the number of data bytes
    std::string data;          // the next 2 x dataLength characters
    std::string checkSum;      // the rest

    // Nothing when the text is shorter than its head and length field, the
    // length field is not hexadecimal, or the data it announces is not all there.
    static std::optional<AckArgs> fromHexText(std::string_view text);
};

}  // namespace quellarion
