/*
 * Gives the central and peripheral code one spelling of BlueZ's interface names, plus helpers for
 * error text, UUID case and object paths.
 */
#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "platform/BleError.h"
#include "platform/linux/bluez/BluezBus.h"
#include "platform/linux/bluez/BluezObjectTree.h"

// The D-Bus names and the small conversions that the roles of the BlueZ
// backend share.
namespace quellarion::platform {

inline const std::string kBluez = "org.bluez";
inline const std::string kAdapter = "org.bluez.Adapter1";
inline const std::string kDevice = "org.bluez.Device1";
inline const std::string kGattService = "org.bluez.GattService1";
inline const std::string kGattCharacteristic = "org.bluez.GattCharacteristic1";
inline const std::string kGattManager = "org.bluez.GattManager1";
inline const std::string kObjectManager = "org.freedesktop.DBus.ObjectManager";
inline const std::string kProperties = "org.freedesktop.DBus.Properties";

using Tree = BluezObjectTree;

// An example of the result is "The connection failed (org.bluez.Error.Failed: the link ended while
// connecting)"; an empty message drops the colon too.
inline BleError callError(BleError::Code code, const std::string& what,
                          const BluezBus::CallError& e) {
    return {code, what + " (" + e.name + (e.message.empty() ? "" : ": " + e.message) + ")"};
}

inline std::string lowerUuid(const std::string& uuid) {
    std::string out = uuid;
    // The lambda takes unsigned char because std::tolower is undefined for negative values other
    // than EOF.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The slash test keeps siblings apart: /a/dev_1/x is under /a/dev_1, but /a/dev_12 is not, nor is
// /a/dev_1 itself.
inline bool isUnder(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 &&
           path[parent.size()] == '/';
}

using Results = sdbus::Result<sdbus::UnixFd, std::uint16_t>;

}  // namespace quellarion::platform
