#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/BleCharacteristic.h"

namespace quellarion::platform {

// One GATT service with its characteristics, in the order the device (or the
// phone's own peripheral manager) holds them.
struct BleService {
    std::string uuid;
    bool primary = true;
    std::vector<BleCharacteristic> characteristics;

    bool operator==(const BleService&) const = default;
};

// UUIDs and identifiers are compared as upper-case text.
inline std::string normalizedUuid(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// True when the list holds the UUID (compared as upper-case text).
inline bool containsUuid(const std::vector<std::string>& list, const std::string& uuid) {
    const auto wanted = normalizedUuid(uuid);
    return std::any_of(list.begin(), list.end(),
                       [&wanted](const std::string& u) { return normalizedUuid(u) == wanted; });
}

// True for the 8-4-4-4-12 hexadecimal form of a UUID (either case).
inline bool isUuidText(const std::string& text) {
    if (text.size() != 36) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace quellarion::platform
