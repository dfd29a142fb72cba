#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quellarion/QuellarionExport.h"

namespace quellarion {

/// The robot connection state reported to the host.
enum class RobotConnectionStatus { connect, disconnect, unknown, cloudConnecting, connectionError };

/// Raw value: the case's name.
QUELLARION_EXPORT std::string rawValue(RobotConnectionStatus status);
/// Exact, case-sensitive match of a raw value.
QUELLARION_EXPORT std::optional<RobotConnectionStatus> robotConnectionStatusFromRawValue(
    std::string_view raw);

/// The transport a host asks for when it switches.
enum class RobotConnectivityType { ble, wifi, auto_ };

}  // namespace quellarion
