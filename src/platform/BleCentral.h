#pragma once

#include <cstddef>
#include <string>

namespace quellarion::platform {

// A remote device that subscribed to a characteristic of the phone's own GATT
// service. `identifier` is the device's identity as UUID text; where the stack
// can tell (the simulated radio, BlueZ: the same device address), it equals the
// identifier of the same device seen as a BlePeripheral, so a GATT server can
// accept only the device it connected to. `maximumUpdateValueLength` is the
// largest value one notification to it can carry (the link's MTU less the
// 3-byte attribute header).
struct BleCentral {
    std::string identifier;
    std::size_t maximumUpdateValueLength = 20;

    bool operator==(const BleCentral&) const = default;
};

}  // namespace quellarion::platform
