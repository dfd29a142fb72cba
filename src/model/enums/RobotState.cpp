/*
 * Converts the robot's state from raw text or a status byte, and back to text or a one-entry
 * dictionary. Text goes through one table in both directions, while the byte has its own switch.
 * Unlisted text gives nothing, whereas an unlisted code gives the unknown case.
 */
#include "model/enums/RobotState.h"

#include <utility>

#include "model/enums/RawValueTable.h"

namespace quellarion {

namespace {

constexpr detail::RawValueTable<RobotState, 10> kRawTexts{{
    {RobotState::initial, "init"},
    {RobotState::mapping, "mapping"},
    {RobotState::remapping, "remapping"},
    {RobotState::scanning, "scanning"},
    {RobotState::finished, "finished"},
    {RobotState::notConnected, "notConnected"},
    {RobotState::fault, "fault"},
    {RobotState::programming, "programming"},
    {RobotState::recovery, "recovery"},
    {RobotState::unknown, "unknown"},
}};

}  // namespace

std::string rawValue(RobotState state) {
    return std::string(detail::rawTextOf(kRawTexts, state).value_or("unknown"));
}

std::optional<RobotState> robotStateFromRawValue(std::string_view raw) {
    return detail::caseOfRawText(kRawTexts, raw);
}

// The codes are numbered apart from the enumeration: 2 is scanning here, while the third declared
// case is remapping. No code leads to remapping, so that state can only come from text.
RobotState robotStateFromBluetoothCode(std::uint8_t code) {
    switch (code) {
        case 0:
            return RobotState::initial;
        case 1:
            return RobotState::mapping;
        case 2:
            return RobotState::scanning;
        case 3:
            return RobotState::recovery;
        case 4:
            return RobotState::finished;
        case 5:
            return RobotState::fault;
        case 6:
            return RobotState::programming;
        case 7:
            return RobotState::notConnected;
        default:
            return RobotState::unknown;
    }
}

ValueMap toDict(RobotState state) {
    return ValueMap{{"robotState", Value(rawValue(state))}};
}

}  // namespace quellarion
