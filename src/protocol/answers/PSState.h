#pragma once

#include <cstdint>
#include <optional>

namespace quellarion {

// The power supply's own operating state, as its state answer reports it.
enum class PSState : std::uint8_t { off = 0, on = 1, hold = 3, programming = 4, bist = 5 };

constexpr std::uint8_t rawValue(PSState state) {
    return static_cast<std::uint8_t>(state);
}

// 0, 1, 3, 4 and 5; nothing for 2 or any value above 5.
constexpr std::optional<PSState> psStateFromRawValue(std::uint8_t raw) {
    switch (raw) {
        case 0:
        case 1:
        case 3:
        case 4:
        case 5:
            return static_cast<PSState>(raw);
        default:
            return std::nullopt;
    }
}

}  // namespace quellarion
