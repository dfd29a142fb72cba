/*
 * Derives a stable identifier from two Bluetooth addresses and reads a device's address back out
 * of its object path. Both functions pass addresses through normalizedUuid and keep no state.
 */
#include "platform/linux/bluez/BluezIdentifier.h"

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>

#include "platform/BleService.h"
#include "platform/Crypto.h"

namespace quellarion::platform {

namespace {

// The namespace of the kit's device identifiers.
constexpr std::array<std::uint8_t, 16> kNamespace = {
    0x6b, 0x1e, 0x2c, 0x52, 0x7a, 0x0f, 0x4d, 0x3b, 0x9e, 0x4a, 0x51, 0xd0, 0xc0, 0xb1, 0xe2, 0xa7};

}  // namespace

std::string bluezIdentifier(const std::string& adapterAddress, const std::string& deviceAddress) {
    std::string name(kNamespace.begin(), kNamespace.end());
    // The hashed bytes are the 16 namespace bytes, then adapter, slash and device; changing any of
    // them or their order changes the identifiers already stored.
    name += normalizedUuid(adapterAddress) + "/" + normalizedUuid(deviceAddress);
    auto digest = Crypto::md5(name);
    // Only the high bits are replaced: 0xAB becomes 0x3B here, and in byte 8 0xFF becomes 0xBF.
    digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0f) | 0x30);  // version 3
    digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3f) | 0x80);  // RFC 4122 variant
    // 32 hex digits, 4 hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                  digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
                  digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14],
                  digest[15]);
    return text;
}

std::optional<std::string> addressInDevicePath(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    // Four characters of prefix and 17 of address: 12 hex digits and 5 separators.
    if (last.size() != 4 + 17 || last.compare(0, 4, "dev_") != 0) {
        return std::nullopt;
    }
    std::string address = last.substr(4);
    for (std::size_t i = 0; i < address.size(); ++i) {
        // Indices 2, 5, 8, 11 and 14 are the separators.
        if (i % 3 == 2) {
            if (address[i] != '_') {
                return std::nullopt;
            }
            address[i] = ':';
        } else if (!std::isxdigit(static_cast<unsigned char>(address[i]))) {
            return std::nullopt;
        }
    }
    return normalizedUuid(address);
}

}  // namespace quellarion::platform
