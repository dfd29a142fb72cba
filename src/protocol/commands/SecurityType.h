#pragma once

#include <cstdint>
#include <optional>

namespace quellarion {

// The security of a Wi-Fi network.
enum class SecurityType : std::uint8_t {
    invalidSecurityType = 0,
    open = 1,
    wpa_wpa2_personal = 2,
    wep = 3,
    wpa_wpa2_enterprise = 4,
};

constexpr std::uint8_t rawValue(SecurityType type) {
    return static_cast<std::uint8_t>(type);
}

// 0 to 4; nothing for any other value.
constexpr std::optional<SecurityType> securityTypeFromRawValue(std::uint8_t raw) {
    if (raw > 4) {
        return std::nullopt;
    }
    return static_cast<SecurityType>(raw);
}

}  // namespace quellarion
