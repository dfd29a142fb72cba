#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/commands/AppCommandResult.h"
#include "quellarion/Value.h"

namespace quellarion {

class RobotFeatures;

// Checks the host's arguments of the device commands (cleaning mode, cycle time,
// quick mode, Wi-Fi network, lights, manual drive, in-water parameters) against
// the robot's features and, where a command is only safe in some states, the
// live state of the power supply and the robot (read through the session reader).
class DeviceCommandValidator {
  public:
    static AppCommandResult getCleaningModeCommand(const std::optional<ValueList>& args,
                                                   RobotFeatures& robotFeatures);
    static AppCommandResult getCleaningCycleCommand(const std::optional<ValueList>& args,
                                                    RobotFeatures& robotFeatures);
    static AppCommandResult getQuickModeCommand(const std::optional<ValueList>& args,
                                                RobotFeatures& robotFeatures);
    // Also clears the controller's cantConnectTOAWS flag when it accepts.
    static AppCommandResult getSetWifiCommand(const std::optional<ValueList>& args);
    static AppCommandResult getRobotLedsCommand(const std::optional<ValueList>& args,
                                                RobotFeatures& robotFeatures);
    static AppCommandResult getManualDriveCommand(const std::optional<ValueList>& args);
    static AppCommandResult getInWatCommand(const std::optional<ValueList>& args);

    // The most bytes a network name or a password can have in the Wi-Fi frame
    // (each goes with a one-byte length).
    static constexpr std::size_t kMaxWifiTextBytes = 255;
    static constexpr std::size_t kMaxPasswordCharacters = 32;
};

namespace detail {

// The shortest decimal text that reads back as the same float, always with a
// fraction or an exponent ("1.5", "2.0", "1e-05").
std::string shortestFloatText(float value);

}  // namespace detail

}  // namespace quellarion
