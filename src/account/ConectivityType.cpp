/*
 * Converts the transport choice to and from its stored text, falling back to ble in both
 * directions.
 */
#include "account/ConectivityType.h"

namespace quellarion {

std::string rawValue(ConectivityType type) {
    switch (type) {
        case ConectivityType::ble:
            return "ble";
        case ConectivityType::wifi:
            return "wifi";
        case ConectivityType::manualBle:
            return "manualBle";
        case ConectivityType::manualWifi:
            return "manualWifi";
    }
    return "ble";
}

ConectivityType conectivityTypeFromString(const std::optional<std::string>& stringType) {
    if (!stringType) {
        return ConectivityType::ble;
    }
    // The match is exact, so "WiFi" reads as ble. A new choice must be added to this list as well
    // as to rawValue(), or its stored text would read back as ble.
    for (auto type : {ConectivityType::ble, ConectivityType::wifi, ConectivityType::manualBle,
                      ConectivityType::manualWifi}) {
        if (*stringType == rawValue(type)) {
            return type;
        }
    }
    return ConectivityType::ble;
}

bool isBluetooth(ConectivityType type) {
    return type == ConectivityType::ble || type == ConectivityType::manualBle;
}

}  // namespace quellarion
