#pragma once

#include <string>

namespace quellarion::platform {

// The state of the phone's Bluetooth radio as the central and the peripheral
// manager report it. The numbers are the platform's own (the scanner reports
// them to the host as "robot state code"): 0 unknown, 1 resetting,
// 2 unsupported, 3 unauthorized, 4 powered off, 5 powered on.
enum class BleManagerState : int {
    unknown = 0,
    resetting = 1,
    unsupported = 2,
    unauthorized = 3,
    poweredOff = 4,
    poweredOn = 5,
};

inline int stateNumber(BleManagerState state) {
    return static_cast<int>(state);
}

// The state's name as the kit's log lines write it ("poweredOn", ...).
inline std::string stateName(BleManagerState state) {
    switch (state) {
        case BleManagerState::unknown:
            return "unknown";
        case BleManagerState::resetting:
            return "resetting";
        case BleManagerState::unsupported:
            return "unsupported";
        case BleManagerState::unauthorized:
            return "unauthorized";
        case BleManagerState::poweredOff:
            return "poweredOff";
        case BleManagerState::poweredOn:
            return "poweredOn";
    }
    return "unknown";
}

}  // namespace quellarion::platform
