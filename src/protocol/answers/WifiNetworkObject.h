#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/JSONAble.h"
#include "protocol/commands/SecurityType.h"

namespace quellarion {

// One Wi-Fi network that the power supply sees.
class WifiNetworkObject final : public QelSerializeable {
  public:
    WifiNetworkObject() = default;
    // One record of the power supply's network list, from the name on: the
    // name (ssidLength text characters, one byte per character), the signal
    // strength (signed, dBm), the security byte and the connected flag.
    WifiNetworkObject(std::string_view wifiData, std::size_t ssidLength);

    std::string ssid;
    std::int64_t rssi = 0;
    SecurityType security = SecurityType::invalidSecurityType;
    bool isConnected = false;

    // "ssid", "rssi", "security" ({raw value as decimal text: display name})
    // and "isConnected".
    ValueMap toDict() const override;

    // "Invalid Security Type", "open", "WPA/WPA2 - personal", "wep",
    // "WPA/WPA2 - enterprise".
    static std::string displayName(SecurityType type);

    bool operator==(const WifiNetworkObject& other) const {
        return ssid == other.ssid && rssi == other.rssi && security == other.security &&
               isConnected == other.isConnected;
    }
};

}  // namespace quellarion
