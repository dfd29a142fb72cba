#include "model/enums/PwsState.h"

#include <array>
#include <utility>

namespace quellarion {

namespace {

constexpr std::array<std::pair<PwsState, std::string_view>, 6> kRawTexts{{
    {PwsState::on, "on"},
    {PwsState::off, "off"},
    {PwsState::holdWeekly, "holdWeekly"},
    {PwsState::holdDelay, "holdDelay"},
    {PwsState::programming, "programming"},
    {PwsState::unknown, "unknown"},
}};

}  // namespace

std::string rawValue(PwsState state) {
    for (const auto& [candidate, text] : kRawTexts) {
        if (candidate == state) {
            return std::string(text);
        }
    }
    return "unknown";
}

std::optional<PwsState> pwsStateFromRawValue(std::string_view raw) {
    for (const auto& [state, text] : kRawTexts) {
        if (text == raw) {
            return state;
        }
    }
    return std::nullopt;
}

PwsState pwsStateFromBluetoothCode(std::uint8_t code) {
    switch (code) {
        case 0:
            return PwsState::off;
        case 1:
            return PwsState::on;
        case 2:
            return PwsState::holdWeekly;
        case 3:
            return PwsState::holdDelay;
        case 4:
            return PwsState::programming;
        default:
            return PwsState::unknown;
    }
}

ValueMap toDict(PwsState state) {
    return ValueMap{{"pwsState", Value(rawValue(state))}};
}

}  // namespace quellarion
