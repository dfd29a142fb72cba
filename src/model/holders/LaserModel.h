#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace quellarion {

// The robot's two lasers and its broadway light (carried, never encoded).
struct LaserModel {
    std::optional<bool> laser1;
    std::optional<bool> laser2;
    std::optional<bool> broadway;

    // The two argument bytes of the laser command: 64, then 00 (only laser 1),
    // 01 (only laser 2) or 11 (both on, or both off); none when a laser is absent.
    std::optional<std::vector<std::uint8_t>> argumentBytes() const;

    bool operator==(const LaserModel&) const = default;
};

}  // namespace quellarion
