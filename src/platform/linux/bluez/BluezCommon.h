#pragma once

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/BleCharacteristic.h"
#include "platform/BleError.h"
#include "platform/linux/bluez/BluezBus.h"
#include "platform/linux/bluez/BluezObjectTree.h"

// The D-Bus names and the small conversions that the roles of the BlueZ
// backend share.
namespace quellarion::platform {

const std::string kBluez = "org.bluez";
const std::string kAdapter = "org.bluez.Adapter1";
const std::string kDevice = "org.bluez.Device1";
const std::string kGattService = "org.bluez.GattService1";
const std::string kGattCharacteristic = "org.bluez.GattCharacteristic1";
const std::string kGattManager = "org.bluez.GattManager1";
const std::string kObjectManager = "org.freedesktop.DBus.ObjectManager";
const std::string kProperties = "org.freedesktop.DBus.Properties";

using Tree = BluezObjectTree;

inline BleError notConnectedError() {
    return {BleError::Code::notConnected, "The peripheral is not connected."};
}

inline BleError callError(BleError::Code code, const std::string& what,
                          const BluezBus::CallError& e) {
    return {code, what + " (" + e.name + (e.message.empty() ? "" : ": " + e.message) + ")"};
}

inline std::string lowerUuid(const std::string& uuid) {
    std::string out = uuid;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

inline std::uint32_t propertiesFromFlags(const std::vector<std::string>& flags) {
    std::uint32_t p = 0;
    for (const auto& f : flags) {
        if (f == "read" || f == "encrypt-read" || f == "encrypt-authenticated-read" ||
            f == "secure-read") {
            p |= BleCharacteristic::read;
        } else if (f == "write-without-response") {
            p |= BleCharacteristic::writeWithoutResponse;
        } else if (f == "write" || f == "encrypt-write" || f == "encrypt-authenticated-write" ||
                   f == "secure-write") {
            p |= BleCharacteristic::write;
        } else if (f == "notify") {
            p |= BleCharacteristic::notify;
        } else if (f == "indicate") {
            p |= BleCharacteristic::indicate;
        }
    }
    return p;
}

// The flags of one of the phone's characteristics as bluetoothd reads them.
inline std::vector<std::string> flagsOf(const BleCharacteristic& c) {
    std::vector<std::string> flags;
    if (c.has(BleCharacteristic::read)) {
        flags.push_back("read");
    }
    if (c.has(BleCharacteristic::writeWithoutResponse)) {
        flags.push_back("write-without-response");
    }
    if (c.has(BleCharacteristic::write)) {
        flags.push_back("write");
    }
    if (c.has(BleCharacteristic::notify)) {
        flags.push_back("notify");
        if (c.has(BleCharacteristic::notifyEncryptionRequired)) {
            flags.push_back("encrypt-notify");
        }
    }
    if (c.has(BleCharacteristic::indicate)) {
        flags.push_back("indicate");
        if (c.has(BleCharacteristic::indicateEncryptionRequired)) {
            flags.push_back("encrypt-indicate");
        }
    }
    return flags;
}

inline bool isUnder(const std::string& path, const std::string& parent) {
    return path.size() > parent.size() && path.compare(0, parent.size(), parent) == 0 &&
           path[parent.size()] == '/';
}

using Results = sdbus::Result<sdbus::UnixFd, std::uint16_t>;

}  // namespace quellarion::platform
