/*
 * Translates host commands into internal commands and back. getCommand runs the forward path: the
 * feature gate first, then either a direct mapping for commands without arguments or a validator,
 * whose successful result is test-framed before it is returned. A refusal still carries a command,
 * so callers must look at the status before they send anything. convertAppCommand goes back from
 * the case alone. The mappings are separate switches, so a new host command has to be added to
 * several of them together.
 */
#include "protocol/commands/AppCommandMapping.h"

#include "model/features/RobotFeatures.h"
#include "protocol/commands/DeviceCommandValidator.h"
#include "protocol/commands/TimerCommandValidator.h"
#include "protocol/frames/Convertors.h"

namespace quellarion {

namespace {

using Case = CommandCase;

// The feature a command belongs to: a feature, or a sub-feature of one; an
// alternative is looked up only when the first finds nothing.
struct Gate {
    FeatureType feature;
    // Empty means that the feature itself is enough, whatever sub-features it has.
    std::optional<SubFeatureType> subFeature;
};
struct Gates {
    // Empty means that the command is not gated at all; second is looked at only when this one is
    // set.
    std::optional<Gate> first;
    std::optional<Gate> second;
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new command. Until such a command gets a case here it falls through to the empty Gates and
// passes for every robot.
Gates gatesOf(AppCommand command) {
    switch (command) {
        case AppCommand::setCleaningMode:
            return {Gate{FeatureType::cleaning_mode, {}}, {}};
        case AppCommand::setCycleTime:
            return {Gate{FeatureType::cycle_time, {}}, {}};
        case AppCommand::setDelayTime:
            return {Gate{FeatureType::delay, {}}, {}};
        case AppCommand::setWeeklyTimer:
            return {Gate{FeatureType::weekly, SubFeatureType::quick_weekly}, {}};
        case AppCommand::setSingleDayTimer:
            // Either kind of weekly timer allows single-day writes: a robot with only
            // regular_weekly fails the first gate and passes the second.
            return {Gate{FeatureType::weekly, SubFeatureType::smart_weekly},
                    Gate{FeatureType::weekly, SubFeatureType::regular_weekly}};
        case AppCommand::setWeeklyRepeat:
            // Unlike the two timer commands above, repeat asks only for the weekly feature and
            // does not care which sub-feature the robot has.
            return {Gate{FeatureType::weekly, {}}, {}};
        case AppCommand::setQuickMode:
            return {Gate{FeatureType::pws_features, {}}, {}};
        case AppCommand::setRobotLeds:
            return {Gate{FeatureType::visualization_effects, {}}, {}};
        case AppCommand::manualDrive:
        case AppCommand::quitManualDriveMode:
            return {Gate{FeatureType::manual_drive, {}}, {}};
        case AppCommand::resetFilterIndicator:
            return {Gate{FeatureType::filter_bag_indictation, {}}, {}};
        case AppCommand::temperature:
        case AppCommand::setInWaterFeature:
            // Both commands pass on either feature, so a robot with in_out_water but no
            // temperature feature may still be asked for its temperature.
            return {Gate{FeatureType::temperature, {}}, Gate{FeatureType::in_out_water, {}}};
        case AppCommand::shutdownCleaner:
        case AppCommand::startUpCleaner:
        case AppCommand::connectToWifi:
        case AppCommand::productionReset:
        case AppCommand::getNearByWifiNetworks:
        case AppCommand::cloudConnectionStatus:
        case AppCommand::networkConnectionStatus:
        case AppCommand::unknown:
            break;
    }
    return {};
}

// A null pointer from the tree means that the robot does not offer the feature. A gate with a
// sub-feature is decided by the sub-feature lookup alone.
bool finds(const RobotFeatures& features, const Gate& gate) {
    if (gate.subFeature) {
        return features.getSubFeature(gate.feature, *gate.subFeature) != nullptr;
    }
    return features.getFeature(gate.feature) != nullptr;
}

// The internal command of a command without arguments.
std::optional<Case> plainCommand(AppCommand command) {
    switch (command) {
        case AppCommand::shutdownCleaner:
            return Case::shutdownBrisken;
        case AppCommand::startUpCleaner:
            return Case::startUpBrisken;
        case AppCommand::productionReset:
            return Case::productionReset;
        case AppCommand::quitManualDriveMode:
            return Case::quitRCMode;
        case AppCommand::getNearByWifiNetworks:
            return Case::getWifiList;
        case AppCommand::resetFilterIndicator:
            return Case::resetFilterIndication;
        case AppCommand::temperature:
            return Case::temperature;
        case AppCommand::cloudConnectionStatus:
            return Case::AWSconnectionStatus;
        case AppCommand::networkConnectionStatus:
            return Case::wifiConnenctionStatus;
        case AppCommand::unknown:
            return Case::unknown;
        default:
            return std::nullopt;
    }
}

}  // namespace

// The returned pointers are string literals: they stay valid for the whole run and must not be
// freed.
const char* caseName(AppCommand command) {
    switch (command) {
        case AppCommand::shutdownCleaner:
            return "shutdownCleaner";
        case AppCommand::startUpCleaner:
            return "startUpCleaner";
        case AppCommand::setCleaningMode:
            return "setCleaningMode";
        case AppCommand::setCycleTime:
            return "setCycleTime";
        case AppCommand::setDelayTime:
            return "setDelayTime";
        case AppCommand::setWeeklyTimer:
            return "setWeeklyTimer";
        case AppCommand::setSingleDayTimer:
            return "setSingleDayTimer";
        case AppCommand::setWeeklyRepeat:
            return "setWeeklyRepeat";
        case AppCommand::setQuickMode:
            return "setQuickMode";
        case AppCommand::connectToWifi:
            return "connectToWifi";
        case AppCommand::setRobotLeds:
            return "setRobotLeds";
        case AppCommand::productionReset:
            return "productionReset";
        case AppCommand::manualDrive:
            return "manualDrive";
        case AppCommand::quitManualDriveMode:
            return "quitManualDriveMode";
        case AppCommand::getNearByWifiNetworks:
            return "getNearByWifiNetworks";
        case AppCommand::resetFilterIndicator:
            return "resetFilterIndicator";
        case AppCommand::temperature:
            return "temperature";
        case AppCommand::setInWaterFeature:
            return "setInWaterFeature";
        case AppCommand::cloudConnectionStatus:
            return "cloudConnectionStatus";
        case AppCommand::networkConnectionStatus:
            return "networkConnectionStatus";
        case AppCommand::unknown:
            return "unknown";
    }
    // Reached for a value that no case names, such as an integer cast to AppCommand.
    return "unknown";
}

FeatureCheck isFeatureEnableForRobot(AppCommand command, const RobotFeatures& robotFeatures) {
    const Gates gates = gatesOf(command);
    if (!gates.first) {
        return {true, StatusCode(StatusCode::Case::Success)};
    }
    // The second gate is tried only after the first has failed, and one hit is enough.
    if (finds(robotFeatures, *gates.first) ||
        (gates.second && finds(robotFeatures, *gates.second))) {
        return {true, StatusCode(StatusCode::Case::Success)};
    }
    return {false, StatusCode(StatusCode::Case::featureNotEnableForSerialNumber)};
}

// Commands without arguments come out just as getCommand would build them. The others get filler
// payloads that only make the case right, so the result names the refused command but must not be
// sent.
ApplicationCommand getRawCommand(AppCommand command) {
    if (const auto plain = plainCommand(command)) {
        return ApplicationCommand(*plain);
    }
    switch (command) {
        case AppCommand::setCleaningMode:
            return ApplicationCommand::navigateMethodCleanMode("");
        case AppCommand::setCycleTime:
            // A filler value: the real cycle time comes from the validator.
            return ApplicationCommand::cycleTime(-1.0F);
        case AppCommand::setDelayTime:
            return ApplicationCommand::delaySettings(DelayModel{});
        case AppCommand::setWeeklyTimer:
            // Each call makes a new model. The command holds it by pointer, so one shared
            // placeholder would let a change through one command show up in the others.
            return ApplicationCommand::weeklyTimerSettings(
                std::make_shared<WeeklyModel>(WeeklyModel::Operations{}, false, 0));
        case AppCommand::setSingleDayTimer:
            return ApplicationCommand::weeklySingleDay(
                std::make_shared<WeeklyModel>(WeeklyModel::Operations{}, false, 0));
        case AppCommand::setWeeklyRepeat:
            return ApplicationCommand::isRepeatMode(
                std::make_shared<WeeklyModel>(WeeklyModel::Operations{}, false, 0));
        case AppCommand::setQuickMode:
            return ApplicationCommand::featureEnableDisable(
                QuickModeFeatureModel(QuickModeType::weeklyTimerTwo, false));
        case AppCommand::connectToWifi:
            return ApplicationCommand::wifiParams(CommandArguments{});
        case AppCommand::setRobotLeds:
            return ApplicationCommand::led(LedModel{});
        case AppCommand::manualDrive:
            return ApplicationCommand::joystick(JoystickDirection::stop, SpeedLevel::zero);
        case AppCommand::setInWaterFeature:
            return ApplicationCommand::setInWatParams(std::make_shared<InWatModel>());
        default:
            // Keeps the function total: a command that neither switch knows still gets a valid
            // object.
            return ApplicationCommand(Case::unknown);
    }
}

namespace {

// A validated command that its packet factory cannot frame is refused with
// -90: the host never hears Success for a command no frame can carry. Each
// validator checks its factory's ranges itself; this catches any it misses.
AppCommandResult framedOrRefused(AppCommandResult result) {
    // A refusal is passed on as it is. Framing its placeholder could replace the validator's
    // reason with a less exact one.
    if (!result.status.is(StatusCode::Case::Success)) {
        return result;
    }
    const auto factory = Convertors::getFactory(result.command);
    // Without a factory there is nothing to test against, so the result passes unchanged. The
    // packet made here is only checked for presence and then dropped.
    if (!factory || factory->createPacket(result.command, result.command.getCommandByte(),
                                          result.command.getExtraArgs())) {
        return result;
    }
    // The command is moved only now, after its last use in the test above, and keeps its case for
    // the caller.
    return {std::move(result.command), StatusCode::invalidArgsForCommand(
                                           "Wrong arguments, the values do not fit the command")};
}

// Declared ahead because getCommand calls it before its definition. The unnamed namespace blocks
// of one source file are the same namespace, so both places mean one function.
AppCommandResult validatedCommand(AppCommand command, const std::optional<ValueList>& withArguments,
                                  RobotFeatures& features);

}  // namespace

AppCommandResult getCommand(AppCommand command, const std::optional<ValueList>& withArguments,
                            const std::shared_ptr<RobotFeatures>& robotFeatures) {
    // Must be the first check, since the gate and the validators dereference the pointer.
    if (!robotFeatures) {
        return {getRawCommand(command), StatusCode::failToFetchRobotFeatures("No Features")};
    }
    // The gate comes before the mapping of plain commands, because some of those have a feature
    // too: resetFilterIndicator takes no arguments, yet it is refused on a robot without the
    // filter feature.
    if (auto gate = isFeatureEnableForRobot(command, *robotFeatures); !gate.isEnabled) {
        return {getRawCommand(command), gate.status};
    }
    // A list passed with one of these commands is ignored, and no framing test is made.
    if (const auto plain = plainCommand(command)) {
        return {ApplicationCommand(*plain), StatusCode(StatusCode::Case::Success)};
    }
    return framedOrRefused(validatedCommand(command, withArguments, *robotFeatures));
}

namespace {

// Six validators also receive the feature tree, because the gate only showed that the feature
// exists; the other five get the arguments alone. The result is not final until framedOrRefused
// has seen it.
AppCommandResult validatedCommand(AppCommand command, const std::optional<ValueList>& withArguments,
                                  RobotFeatures& features) {
    switch (command) {
        case AppCommand::setCleaningMode:
            return DeviceCommandValidator::getCleaningModeCommand(withArguments, features);
        case AppCommand::setCycleTime:
            return DeviceCommandValidator::getCleaningCycleCommand(withArguments, features);
        case AppCommand::setDelayTime:
            return TimerCommandValidator::getDelayCommand(withArguments, features);
        case AppCommand::setWeeklyTimer:
            return TimerCommandValidator::getWeeklyCommand(withArguments);
        case AppCommand::setSingleDayTimer:
            return TimerCommandValidator::getSingleDayCommand(withArguments, features);
        case AppCommand::setWeeklyRepeat:
            return TimerCommandValidator::getRepeatModeCommand(withArguments);
        case AppCommand::setQuickMode:
            return DeviceCommandValidator::getQuickModeCommand(withArguments, features);
        case AppCommand::connectToWifi:
            return DeviceCommandValidator::getSetWifiCommand(withArguments);
        case AppCommand::setRobotLeds:
            return DeviceCommandValidator::getRobotLedsCommand(withArguments, features);
        case AppCommand::manualDrive:
            return DeviceCommandValidator::getManualDriveCommand(withArguments);
        case AppCommand::setInWaterFeature:
            return DeviceCommandValidator::getInWatCommand(withArguments);
        default:
            // getCommand has already dealt with the commands without arguments, so only a command
            // missing from both switches would end here.
            return {ApplicationCommand(Case::unknown), StatusCode(StatusCode::Case::Success)};
    }
}

}  // namespace

// Undoes the renaming of the forward mapping: setRobotLeds becomes led there, and led becomes
// setRobotLeds here. A new case in the forward direction needs its counterpart in this switch, or
// its answers are reported as unknown.
AppCommand convertAppCommand(const ApplicationCommand& command) {
    switch (command.kind()) {
        case Case::joystick:
            return AppCommand::manualDrive;
        case Case::led:
            return AppCommand::setRobotLeds;
        case Case::setInWatParams:
            return AppCommand::setInWaterFeature;
        case Case::navigateMethodCleanMode:
            return AppCommand::setCleaningMode;
        case Case::weeklyTimerSettings:
            return AppCommand::setWeeklyTimer;
        case Case::weeklySingleDay:
            return AppCommand::setSingleDayTimer;
        case Case::isRepeatMode:
            return AppCommand::setWeeklyRepeat;
        case Case::delaySettings:
            return AppCommand::setDelayTime;
        case Case::wifiParams:
            return AppCommand::connectToWifi;
        case Case::quitRCMode:
            return AppCommand::quitManualDriveMode;
        case Case::shutdownBrisken:
            return AppCommand::shutdownCleaner;
        case Case::startUpBrisken:
            return AppCommand::startUpCleaner;
        case Case::resetFilterIndication:
            return AppCommand::resetFilterIndicator;
        case Case::temperature:
            return AppCommand::temperature;
        case Case::wifiConnenctionStatus:
            return AppCommand::networkConnectionStatus;
        case Case::AWSconnectionStatus:
            return AppCommand::cloudConnectionStatus;
        case Case::getWifiList:
            return AppCommand::getNearByWifiNetworks;
        case Case::productionReset:
            return AppCommand::productionReset;
        default:
            // Not every command survives the round trip: setCycleTime becomes cycleTime, which has
            // no case above and comes back as unknown.
            return AppCommand::unknown;
    }
}

}  // namespace quellarion
