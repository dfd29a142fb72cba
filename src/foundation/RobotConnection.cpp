/*
 * Maps connection statuses to their fixed texts and back, with rawValue as the single table for
 * both directions.
 */
#include "quellarion/RobotConnection.h"

namespace quellarion {

std::string rawValue(RobotConnectionStatus status) {
    switch (status) {
        case RobotConnectionStatus::connect:
            return "connect";
        case RobotConnectionStatus::disconnect:
            return "disconnect";
        case RobotConnectionStatus::unknown:
            return "unknown";
        case RobotConnectionStatus::cloudConnecting:
            return "cloudConnecting";
        case RobotConnectionStatus::connectionError:
            return "connectionError";
    }
    // Reached only for a value outside the enumerators listed above.
    return "";
}

std::optional<RobotConnectionStatus> robotConnectionStatusFromRawValue(std::string_view raw) {
    // A new status must be added to this list too, or its text will not be recognised. The match
    // is exact and case-sensitive.
    for (auto s : {RobotConnectionStatus::connect, RobotConnectionStatus::disconnect,
                   RobotConnectionStatus::unknown, RobotConnectionStatus::cloudConnecting,
                   RobotConnectionStatus::connectionError}) {
        if (rawValue(s) == raw) {
            return s;
        }
    }
    return std::nullopt;
}

}  // namespace quellarion
