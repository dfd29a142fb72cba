#pragma once

#include <optional>
#include <string>

namespace quellarion::platform {

// The identifier of a remote device as the kit stores it: a name-based UUID
// (version 3) of the adapter's and the device's Bluetooth addresses, in
// upper-case text. The same pair gives the same identifier on every run; the
// same device seen through another adapter gets another one.
std::string bluezIdentifier(const std::string& adapterAddress, const std::string& deviceAddress);

// The device address that bluetoothd encodes in a device's object path
// (".../dev_AA_BB_CC_DD_EE_FF" -> "AA:BB:CC:DD:EE:FF"); absent for any other path.
std::optional<std::string> addressInDevicePath(const std::string& path);

}  // namespace quellarion::platform
