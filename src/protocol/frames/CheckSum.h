#pragma once

#include <cstdint>
#include <numeric>
#include <vector>

namespace quellarion {

// The checksum byte of the firmware-upload frames.
struct CheckSum {
    // One byte: the sum of all bytes modulo 256 (00 for the empty list).
    static std::vector<std::uint8_t> cs(const std::vector<std::uint8_t>& packet) {
        const auto sum = std::accumulate(
            packet.begin(), packet.end(), std::uint8_t{0},
            [](std::uint8_t acc, std::uint8_t b) { return static_cast<std::uint8_t>(acc + b); });
        return {sum};
    }
};

}  // namespace quellarion
