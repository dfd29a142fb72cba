#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// The persisted transport choice, read and written through TransportChoice.
enum class ConectivityType { ble, wifi, manualBle, manualWifi };

// Raw text: the case's name.
std::string rawValue(ConectivityType type);
// Exact match of a raw text; nothing for any other text.
std::optional<ConectivityType> conectivityTypeFromRawValue(std::string_view raw);
// A stored text: absent or unrecognised gives ble.
ConectivityType conectivityTypeFromStringType(std::optional<std::string_view> stringType);
// ble and manualBle: the Bluetooth link is the active transport.
bool isBluetooth(ConectivityType type);

}  // namespace quellarion
