#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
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

// True for a character that upper-casing leaves as it is in every locale:
// ASCII other than a lower-case letter.
inline bool keepsItsCase(unsigned char c) {
    return c < 0x80 && !(c >= 'a' && c <= 'z');
}

// UUIDs and identifiers are compared as upper-case text.
inline std::string normalizedUuid(std::string text) {
    // Most are upper-case already (the kit's own, the normalized ones it passes on).
    if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return keepsItsCase(c); })) {
        return text;
    }
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// normalizedUuid(text) == normalized, without the copy.
inline bool sameNormalizedUuid(std::string_view text, std::string_view normalized) {
    if (text.size() != normalized.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (keepsItsCase(c) ? c != static_cast<unsigned char>(normalized[i])
                            : static_cast<char>(std::toupper(c)) != normalized[i]) {
            return false;
        }
    }
    return true;
}

// True when the list holds the UUID (compared as upper-case text).
inline bool containsUuid(const std::vector<std::string>& list, const std::string& uuid) {
    const auto wanted = normalizedUuid(uuid);
    return std::any_of(list.begin(), list.end(),
                       [&wanted](const std::string& u) { return normalizedUuid(u) == wanted; });
}

// True when one of the services holds the characteristic (its UUID already
// upper-case); with `notifyingOnly`, only one that notifies or indicates.
inline bool holdsCharacteristic(const std::vector<BleService>& services,
                                const std::string& characteristic, bool notifyingOnly = false) {
    for (const auto& s : services) {
        for (const auto& c : s.characteristics) {
            if (c.uuid == characteristic && (!notifyingOnly || c.has(BleCharacteristic::notify) ||
                                             c.has(BleCharacteristic::indicate))) {
                return true;
            }
        }
    }
    return false;
}

// Puts a copy of the service, its UUIDs upper-cased, at the end of the list in
// place of one with the same UUID.
inline void replaceService(std::vector<BleService>& services, const BleService& service) {
    BleService copy = service;
    copy.uuid = normalizedUuid(copy.uuid);
    for (auto& c : copy.characteristics) {
        c.uuid = normalizedUuid(c.uuid);
    }
    services.erase(std::remove_if(services.begin(), services.end(),
                                  [&copy](const BleService& s) { return s.uuid == copy.uuid; }),
                   services.end());
    services.push_back(std::move(copy));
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
