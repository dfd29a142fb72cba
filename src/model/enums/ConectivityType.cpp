/*
 * Turns the transport choice into text and back, with ble as the fallback wherever a value or a
 * stored text is not recognised. Reading goes through rawValue, so the spelling of each text is
 * kept in one place.
 */
#include "model/enums/ConectivityType.h"

namespace quellarion {

std::string rawValue(ConectivityType type) {
    switch (type) {
        case ConectivityType::wifi:
            return "wifi";
        case ConectivityType::manualBle:
            return "manualBle";
        case ConectivityType::manualWifi:
            return "manualWifi";
        case ConectivityType::ble:
            break;
    }
    return "ble";
}

std::optional<ConectivityType> conectivityTypeFromRawValue(std::string_view raw) {
    // A case missing from this list would still be written by rawValue but never recognised on
    // reading.
    for (auto type : {ConectivityType::ble, ConectivityType::wifi, ConectivityType::manualBle,
                      ConectivityType::manualWifi}) {
        if (rawValue(type) == raw) {
            return type;
        }
    }
    return std::nullopt;
}

ConectivityType conectivityTypeFromStringType(std::optional<std::string_view> stringType) {
    if (!stringType) {
        return ConectivityType::ble;
    }
    // For example, "wifi" gives wifi, while "WiFi" matches nothing and ends as ble.
    return conectivityTypeFromRawValue(*stringType).value_or(ConectivityType::ble);
}

bool isBluetooth(ConectivityType type) {
    return type == ConectivityType::ble || type == ConectivityType::manualBle;
}

}  // namespace quellarion
