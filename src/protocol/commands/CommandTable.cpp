/*
 * Holds the in-code spelling of the command cases and looks it up in both directions. caseName
 * uses the case's number as an index, and commandCaseFromName scans the same list and turns the
 * index it finds back into a case. Both rest on kCaseNames following the enum's order line by
 * line; the header's static_asserts check kCommandTable, not this list.
 */
#include "protocol/commands/CommandTable.h"

namespace quellarion {

namespace {

// clang-format off
constexpr std::array<std::string_view, kCommandCount> kCaseNames{{
    "joystick",
    "led",
    "setInWatParams",
    "cycleTime",
    "navigateMethodCleanMode",
    "weeklyTimerSettings",
    "weeklySingleDay",
    "isRepeatMode",
    "delaySettings",
    "featureEnableDisable",
    "getSystemData",
    "wifiParams",
    "quitRCMode",
    "resetFaults",
    "shutdownBrisken",
    "startUpBrisken",
    "powerOnCleanMode",
    "home",
    "resetBrisken",
    "resetFilterIndication",
    "autocleanEnable",
    "cardTest",
    "ping",
    "setLedIndicator",
    "laser",
    "temperature",
    "climbingWallTime",
    "weeklyProgram",
    "repeatWeeklySheduler",
    "realTimeClock",
    "rcCodeDelaySetTime",
    "rcCodeOperateTimer",
    "smartVisionEnabled",
    "readCycleTime",
    "readClimbingWallTime",
    "readWeeklySettings",
    "readDelaySettings",
    "readRepeatWeeklySheduler",
    "readRealTimeClock",
    "readFeatureEnableDisable",
    "readCOMBoardSerialNumber",
    "readPSState",
    "readOwnerOfWeeklyTimerOrDelay",
    "readCurrentMMISelectionOfDelay",
    "readDelayModeSetTime",
    "visionState",
    "getPWSSupportFeatures",
    "readPoolSize",
    "readRobotSW",
    "readRobotHW",
    "readRobotSN",
    "readMluLedSW",
    "readMluLedHW",
    "readMluLedSN",
    "readNumberOfWeeksPassFromBistRtcBurning",
    "readOwnerOfWeeklyTimerAndDelay",
    "readCurrentPwsSelectionOfDelay",
    "readPwsSw",
    "readPWSHw",
    "readPwsSN",
    "readNavigationAndCleanMode",
    "startUploadSW",
    "palyloadPacket",
    "finishUpload",
    "queryBurnStatus",
    "getStatusRead",
    "readInternalsParams",
    "readInternalParamsPWS",
    "syncDataAmount",
    "numberOfCycleToUpload",
    "uploadSystemData",
    "systemStatus07",
    "timeZone",
    "timeZoneName",
    "serverAddr",
    "bleOff",
    "wifiConnenctionStatus",
    "AWSconnectionStatus",
    "wifiSSID",
    "getWifiList",
    "cameraLedSettings",
    "forceUpgrade",
    "upgradeStatus",
    "productionReset",
    "unknown",
}};
// clang-format on

}  // namespace

// The index is not checked, so the argument must be a declared case. The view points at a string
// literal and stays valid for the whole run.
std::string_view caseName(CommandCase command) {
    return kCaseNames[static_cast<std::size_t>(command)];
}

std::optional<CommandCase> commandCaseFromName(std::string_view name) {
    for (std::size_t i = 0; i < kCaseNames.size(); ++i) {
        // The match is exact and case-sensitive: "led" gives CommandCase::led (index 1), while
        // "LED", its display name, matches nothing here.
        if (kCaseNames[i] == name) {
            return static_cast<CommandCase>(i);
        }
    }
    // Different from CommandCase::unknown, which is returned only for the literal text "unknown".
    return std::nullopt;
}

}  // namespace quellarion
