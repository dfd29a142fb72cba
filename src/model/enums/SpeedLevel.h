#pragma once

#include <cstdint>
#include <optional>

namespace quellarion {

// One manual-drive step's speed; the raw value is also its argument byte.
enum class SpeedLevel : std::uint8_t { superFast = 100, fast = 75, mid = 50, slow = 25, zero = 0 };

inline std::int64_t rawValue(SpeedLevel level) {
    return static_cast<std::int64_t>(level);
}
inline std::uint8_t argumentByte(SpeedLevel level) {
    return static_cast<std::uint8_t>(level);
}
// Exactly 100, 75, 50, 25 or 0; nothing for any other number.
std::optional<SpeedLevel> speedLevelFromRawValue(std::int64_t raw);
// A speed in percent: 76-100 superFast, 51-75 fast, 26-50 mid, 1-25 slow, anything else zero.
SpeedLevel speedLevel(std::int64_t speed);

}  // namespace quellarion
