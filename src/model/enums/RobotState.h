#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quellarion/Value.h"

namespace quellarion {

// What the robot is doing. The raw text travels in the cloud shadow and in the
// host's system-state dictionary; the power supply's status answer carries a code.
enum class RobotState {
    initial,
    mapping,
    remapping,
    scanning,
    finished,
    notConnected,
    fault,
    programming,
    recovery,
    unknown
};

// Raw text of the case ("init" for initial).
std::string rawValue(RobotState state);
// Exact, case-sensitive match of a raw text.
std::optional<RobotState> robotStateFromRawValue(std::string_view raw);
// The state byte of the power supply's status answer; unlisted codes give unknown.
RobotState robotStateFromBluetoothCode(std::uint8_t code);
// {"robotState": raw text}
ValueMap toDict(RobotState state);

}  // namespace quellarion
