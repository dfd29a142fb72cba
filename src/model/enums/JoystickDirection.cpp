/*
 * Translates a manual-drive direction between its text, its digit and its argument byte. Stop is
 * the result wherever nothing else matches, so unknown input never yields a movement.
 */
#include "model/enums/JoystickDirection.h"

namespace quellarion {

std::string rawValue(JoystickDirection direction) {
    switch (direction) {
        case JoystickDirection::forward:
            return "forward";
        case JoystickDirection::backward:
            return "backward";
        case JoystickDirection::right:
            return "right";
        case JoystickDirection::left:
            return "left";
        case JoystickDirection::stop:
            break;
    }
    return "stop";
}

// The digit "0" needs no test of its own, because it reaches the final return like any unmatched
// text.
JoystickDirection joystickDirectionFromRawValue(std::string_view raw) {
    if (raw == "forward" || raw == "1") {
        return JoystickDirection::forward;
    }
    if (raw == "backward" || raw == "2") {
        return JoystickDirection::backward;
    }
    if (raw == "right" || raw == "3") {
        return JoystickDirection::right;
    }
    if (raw == "left" || raw == "4") {
        return JoystickDirection::left;
    }
    return JoystickDirection::stop;
}

// The bytes are numbered apart from the digits: "1" is read as forward, whose byte is 0x02, so a
// digit must not be passed on as the byte.
std::uint8_t argumentByte(JoystickDirection direction) {
    switch (direction) {
        case JoystickDirection::forward:
            return 0x02;
        case JoystickDirection::backward:
            return 0x03;
        case JoystickDirection::right:
            return 0x04;
        case JoystickDirection::left:
            return 0x05;
        case JoystickDirection::stop:
            break;
    }
    return 0x01;
}

}  // namespace quellarion
