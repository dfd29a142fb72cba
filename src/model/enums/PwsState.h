#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quellarion/Value.h"

namespace quellarion {

// What the power supply is doing.
enum class PwsState { on, off, holdWeekly, holdDelay, programming, unknown };

// Raw text of the case (the case's name).
std::string rawValue(PwsState state);
// Exact, case-sensitive match of a raw text.
std::optional<PwsState> pwsStateFromRawValue(std::string_view raw);
// The state byte of the power supply's status answer: 0 off, 1 on, ...; unlisted codes give
// unknown.
PwsState pwsStateFromBluetoothCode(std::uint8_t code);
// {"pwsState": raw text}
ValueMap toDict(PwsState state);

}  // namespace quellarion
