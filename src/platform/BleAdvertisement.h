#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quellarion::platform {

// What one advertisement carried: the advertised local name (which may differ
// from the device's GAP name, BlePeripheral::name()) and the service UUIDs.
struct BleAdvertisement {
    std::optional<std::string> localName;
    std::vector<std::string> serviceUuids;
};

}  // namespace quellarion::platform
