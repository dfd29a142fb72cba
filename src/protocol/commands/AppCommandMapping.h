#pragma once

#include <array>
#include <memory>
#include <optional>

#include "foundation/StatusCode.h"
#include "protocol/commands/AppCommandResult.h"
#include "protocol/commands/ApplicationCommand.h"
#include "quellarion/AppCommand.h"
#include "quellarion/Value.h"

namespace quellarion {

class RobotFeatures;

// The 21 host commands in declaration order.
inline constexpr std::array<AppCommand, 21> kAllAppCommands{
    AppCommand::shutdownCleaner,
    AppCommand::startUpCleaner,
    AppCommand::setCleaningMode,
    AppCommand::setCycleTime,
    AppCommand::setDelayTime,
    AppCommand::setWeeklyTimer,
    AppCommand::setSingleDayTimer,
    AppCommand::setWeeklyRepeat,
    AppCommand::setQuickMode,
    AppCommand::connectToWifi,
    AppCommand::setRobotLeds,
    AppCommand::productionReset,
    AppCommand::manualDrive,
    AppCommand::quitManualDriveMode,
    AppCommand::getNearByWifiNetworks,
    AppCommand::resetFilterIndicator,
    AppCommand::temperature,
    AppCommand::setInWaterFeature,
    AppCommand::cloudConnectionStatus,
    AppCommand::networkConnectionStatus,
    AppCommand::unknown,
};

// caseName(AppCommand), the case's name, is public (quellarion/AppCommand.h).

// A host command with its argument list turned into an internal command, in a
// fixed order: the robot's features must be known (-163 "No Features"), must
// hold the command's feature (-161), and then the command's validator checks
// the first element of the list and, for some commands, the live state of the
// power supply and the robot. The first failing check decides.
AppCommandResult getCommand(AppCommand command, const std::optional<ValueList>& withArguments,
                            const std::shared_ptr<RobotFeatures>& robotFeatures);

struct FeatureCheck {
    bool isEnabled;
    StatusCode status;
};
// Whether the robot offers the command's feature; commands without a feature
// pass without looking at the tree.
FeatureCheck isFeatureEnableForRobot(AppCommand command, const RobotFeatures& robotFeatures);

// The placeholder internal command of a host command, returned with a refusal.
ApplicationCommand getRawCommand(AppCommand command);

// The host command that an internal command answers (its payload is not
// looked at); unknown for the commands a host cannot send, and also for the
// cycle-time and quick-mode commands, whose answers the host hears as unknown.
AppCommand convertAppCommand(const ApplicationCommand& command);

}  // namespace quellarion
