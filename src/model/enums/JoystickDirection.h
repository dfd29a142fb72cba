#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quellarion {

// One manual-drive step's direction.
enum class JoystickDirection { forward, backward, right, left, stop };

// Raw text: the case's name.
std::string rawValue(JoystickDirection direction);
// The five raw texts and the digits "1" forward, "2" backward, "3" right,
// "4" left, "0" stop; any other text (letter case counts) is stop.
JoystickDirection joystickDirectionFromRawValue(std::string_view raw);
// The direction's argument byte: forward 02, backward 03, right 04, left 05, stop 01.
std::uint8_t argumentByte(JoystickDirection direction);

}  // namespace quellarion
