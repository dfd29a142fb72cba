#pragma once

#include <optional>
#include <string>

namespace quellarion {

// The persisted transport choice. ble and manualBle mean the Bluetooth link is
// the active transport, wifi and manualWifi the cloud link; the manual ones are
// stored when the host asked for that transport by hand.
enum class ConectivityType { ble, wifi, manualBle, manualWifi };

// The case name of a choice ("ble", "manualWifi", ...).
std::string rawValue(ConectivityType type);
// Reads a stored text; an absent or unrecognised text reads as ble.
ConectivityType conectivityTypeFromString(const std::optional<std::string>& stringType);
// True for ble and manualBle.
bool isBluetooth(ConectivityType type);

}  // namespace quellarion
