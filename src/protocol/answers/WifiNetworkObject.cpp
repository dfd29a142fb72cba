/*
 * Decodes one network record of hex text into its fields and turns the fields into a dictionary.
 * The constructor steps through the record by offsets counted from ssidLength, and a record that
 * ends early leaves the later fields at their defaults instead of failing.
 */
#include "protocol/answers/WifiNetworkObject.h"

#include "foundation/HexConversions.h"

namespace quellarion {

namespace {

// Reads two hex digits as one byte. Gives nullopt when they run past the end of the text or do not
// convert.
std::optional<std::uint8_t> byteAt(std::string_view text, std::size_t offset) {
    if (offset + 2 > text.size()) {
        return std::nullopt;
    }
    const auto bytes = hexa2Bytes(text.substr(offset, 2));
    if (!bytes || bytes->size() != 1) {
        return std::nullopt;
    }
    return (*bytes)[0];
}

}  // namespace

WifiNetworkObject::WifiNetworkObject(std::string_view wifiData, std::size_t ssidLength) {
    const std::size_t nameLength = ssidLength < wifiData.size() ? ssidLength : wifiData.size();
    ssid = hex2Ascii(wifiData.substr(0, nameLength));
    if (ssid.empty()) {
        ssid = "hidden_network";
    }
    if (const auto strength = byteAt(wifiData, ssidLength)) {
        // The cast makes the byte signed: "C4" is 196 and becomes -60.
        rssi = static_cast<std::int8_t>(*strength);
    }
    if (const auto raw = byteAt(wifiData, ssidLength + 2)) {
        security = securityTypeFromRawValue(*raw).value_or(SecurityType::invalidSecurityType);
    }
    // With ssidLength 8 the flag is characters 12 and 13, so the record needs at least 14
    // characters; a shorter one counts as not connected.
    isConnected = ssidLength + 6 <= wifiData.size() && wifiData.substr(ssidLength + 4, 2) == "01";
}

std::string WifiNetworkObject::displayName(SecurityType type) {
    switch (type) {
        case SecurityType::invalidSecurityType:
            return "Invalid Security Type";
        case SecurityType::open:
            return "open";
        case SecurityType::wpa_wpa2_personal:
            return "WPA/WPA2 - personal";
        case SecurityType::wep:
            return "wep";
        case SecurityType::wpa_wpa2_enterprise:
            return "WPA/WPA2 - enterprise";
    }
    return "Invalid Security Type";
}

ValueMap WifiNetworkObject::toDict() const {
    ValueMap securityEntry;
    securityEntry.set(std::to_string(rawValue(security)), Value(displayName(security)));
    ValueMap dict;
    dict.set("ssid", Value(ssid));
    dict.set("rssi", Value(rssi));
    dict.set("security", Value(std::move(securityEntry)));
    dict.set("isConnected", Value(isConnected));
    return dict;
}

}  // namespace quellarion
