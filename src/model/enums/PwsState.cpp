/*
 * Converts the power supply's state from raw text or a status byte, and back to text or a
 * one-entry dictionary. The two readers differ on bad input: unlisted text gives nothing, while an
 * unlisted code gives the unknown case.
 */
#include "model/enums/PwsState.h"

#include <utility>

#include "model/enums/RawValueTable.h"

namespace quellarion {

namespace {

constexpr detail::RawValueTable<PwsState, 6> kRawTexts{{
    {PwsState::on, "on"},
    {PwsState::off, "off"},
    {PwsState::holdWeekly, "holdWeekly"},
    {PwsState::holdDelay, "holdDelay"},
    {PwsState::programming, "programming"},
    {PwsState::unknown, "unknown"},
}};

}  // namespace

std::string rawValue(PwsState state) {
    return std::string(detail::rawTextOf(kRawTexts, state).value_or("unknown"));
}

std::optional<PwsState> pwsStateFromRawValue(std::string_view raw) {
    return detail::caseOfRawText(kRawTexts, raw);
}

// The codes do not follow the enumeration's order: 0 is off, although on is declared first. A
// plain cast would swap the two.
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
