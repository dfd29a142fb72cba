/*
 * Ties each CommandCase to its row in kCommandTable by position: the enumerator's number is the
 * row's index, so commandTableEntry needs no search. Two static_asserts hold that link, so a case
 * added, dropped or moved without its row stops the build. caseName and commandCaseFromName
 * convert between a case and its spelling through a separate list that these asserts do not cover,
 * so its order has to be kept by hand. The table is an inline constant, so all files that include
 * it share one object and nothing changes it at run time.
 */
#pragma once

// The one table of the kit's internal commands: for each case, in declaration
// order, its display name, its profile and its command byte. Both the frames
// and the Bluetooth queue's keys read the byte from here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/factories/ProfileNames.h"

namespace quellarion {

// The numbers are implicit, from joystick = 0 to unknown = 84, and serve as array indexes. A new
// case goes before unknown, with its row and its spelling at the same position and kCommandCount
// raised by one. The number is not the command byte: cycleTime is 3 here, but its row holds 0x01.
enum class CommandCase : std::uint8_t {
    joystick,
    // Shares profile CommandsToRobot and byte 0x10 with setLedIndicator and cameraLedSettings, so
    // profile and byte together do not identify a single case.
    led,
    setInWatParams,
    cycleTime,
    navigateMethodCleanMode,
    weeklyTimerSettings,
    weeklySingleDay,
    // Has the same profile and byte (WriteParametersToPws, 0x45) as weeklyTimerSettings; only the
    // case itself tells the two apart.
    isRepeatMode,
    delaySettings,
    featureEnableDisable,
    // The enum is not grouped by profile: this case belongs to ReadInternalsParams, while the
    // others of that profile come much later, from readInternalsParams on. Code must not test for
    // a profile by a range of case numbers.
    getSystemData,
    wifiParams,
    quitRCMode,
    resetFaults,
    shutdownBrisken,
    startUpBrisken,
    powerOnCleanMode,
    home,
    resetBrisken,
    resetFilterIndication,
    autocleanEnable,
    cardTest,
    ping,
    setLedIndicator,
    laser,
    temperature,
    climbingWallTime,
    weeklyProgram,
    repeatWeeklySheduler,
    realTimeClock,
    rcCodeDelaySetTime,
    rcCodeOperateTimer,
    smartVisionEnabled,
    // Has the same byte as cycleTime, 0x01; the profile, ReadParametersFromRobot instead of
    // WriteParametersToRobot, is what makes it a read.
    readCycleTime,
    readClimbingWallTime,
    readWeeklySettings,
    readDelaySettings,
    readRepeatWeeklySheduler,
    readRealTimeClock,
    readFeatureEnableDisable,
    readCOMBoardSerialNumber,
    readPSState,
    readOwnerOfWeeklyTimerOrDelay,
    readCurrentMMISelectionOfDelay,
    readDelayModeSetTime,
    // Pairs with smartVisionEnabled in the same way: byte 0x21 in both rows, one under the read
    // profile and one under the write profile of the robot.
    visionState,
    getPWSSupportFeatures,
    readPoolSize,
    readRobotSW,
    readRobotHW,
    readRobotSN,
    readMluLedSW,
    readMluLedHW,
    readMluLedSN,
    readNumberOfWeeksPassFromBistRtcBurning,
    readOwnerOfWeeklyTimerAndDelay,
    readCurrentPwsSelectionOfDelay,
    readPwsSw,
    readPWSHw,
    readPwsSN,
    readNavigationAndCleanMode,
    // This case and the next three fill UploadBurnFirmware with the bytes 0x01 to 0x04, in the
    // order they are declared.
    startUploadSW,
    // The spelling is also the lookup text in kCaseNames, so a rename here without the same change
    // there makes caseName return a text that no longer matches the enumerator.
    palyloadPacket,
    finishUpload,
    queryBurnStatus,
    getStatusRead,
    readInternalsParams,
    readInternalParamsPWS,
    syncDataAmount,
    numberOfCycleToUpload,
    uploadSystemData,
    systemStatus07,
    timeZone,
    timeZoneName,
    serverAddr,
    bleOff,
    wifiConnenctionStatus,
    AWSconnectionStatus,
    wifiSSID,
    getWifiList,
    cameraLedSettings,
    forceUpgrade,
    upgradeStatus,
    productionReset,
    // Has to stay last, because the count check below is computed from it. Its row holds the same
    // profile and byte as systemStatus07 (CommandsToPWS, 0x07), so code that needs to recognise it
    // must compare the case, not the byte.
    unknown,
};

// The table fills this aggregate by position, so a change in the order of the members means a
// change in all rows.
struct CommandTableEntry {
    // Repeats what the row's position already says, so that the order check has something to
    // compare the index with.
    CommandCase command;
    // Not the text that caseName returns: the joystick row has "Manual Drive" here. The view does
    // not own its characters; in the table they are string literals.
    std::string_view displayName;
    // Gives the byte its meaning. 0x03 is joystick under CommandsToRobot, navigateMethodCleanMode
    // under WriteParametersToRobot and finishUpload under UploadBurnFirmware.
    ProfileNames profile;
    // Unique neither in the table nor within one profile, so it cannot serve as a key on its own.
    std::uint8_t byte;
};

// Sizes both kCommandTable and the spelling list. A row too many does not compile; a missing row
// leaves a zeroed last entry whose command reads as joystick (0), which the order check rejects at
// index 84.
inline constexpr std::size_t kCommandCount = 85;

// clang-format off
inline constexpr std::array<CommandTableEntry, kCommandCount> kCommandTable{{
    {CommandCase::joystick, "Manual Drive", ProfileNames::CommandsToRobot, 0x03},
    {CommandCase::led, "LED", ProfileNames::CommandsToRobot, 0x10},
    {CommandCase::setInWatParams, "Set In Water Feature", ProfileNames::WriteParametersToPws, 0x0E},
    {CommandCase::cycleTime, "Cycle Time", ProfileNames::WriteParametersToRobot, 0x01},
    {CommandCase::navigateMethodCleanMode, "Set Cleaning Mode ", ProfileNames::WriteParametersToRobot, 0x03},
    {CommandCase::weeklyTimerSettings, "Weekly Settings", ProfileNames::WriteParametersToPws, 0x45},
    {CommandCase::weeklySingleDay, "Weekly Single Day", ProfileNames::WriteParametersToPws, 0x47},
    {CommandCase::isRepeatMode, "Set Weekly Repeat", ProfileNames::WriteParametersToPws, 0x45},
    {CommandCase::delaySettings, "Delay Settings", ProfileNames::WriteParametersToPws, 0x46},
    {CommandCase::featureEnableDisable, "", ProfileNames::WriteParametersToPws, 0x0B},
    {CommandCase::getSystemData, "Get System Data", ProfileNames::ReadInternalsParams, 0x04},
    {CommandCase::wifiParams, "Wifi Params", ProfileNames::SendWifParameters, 0xCD},
    {CommandCase::quitRCMode, "Quit Manual Drive Mode", ProfileNames::CommandsToRobot, 0x04},
    {CommandCase::resetFaults, "", ProfileNames::CommandsToRobot, 0x05},
    {CommandCase::shutdownBrisken, "Turn Off Robot", ProfileNames::CommandsToPWS, 0x05},
    {CommandCase::startUpBrisken, "Turn On Robot", ProfileNames::CommandsToPWS, 0x06},
    {CommandCase::powerOnCleanMode, "Power On Clean Mode", ProfileNames::CommandsToPWS, 0x04},
    {CommandCase::home, "", ProfileNames::CommandsToRobot, 0x08},
    {CommandCase::resetBrisken, "", ProfileNames::CommandsToRobot, 0x09},
    {CommandCase::resetFilterIndication, "Reset Filter Indicator", ProfileNames::CommandsToRobot, 0x0A},
    {CommandCase::autocleanEnable, "", ProfileNames::CommandsToRobot, 0x0B},
    {CommandCase::cardTest, "", ProfileNames::CommandsToRobot, 0x0E},
    {CommandCase::ping, "", ProfileNames::CommandsToRobot, 0x0F},
    {CommandCase::setLedIndicator, "", ProfileNames::CommandsToRobot, 0x10},
    {CommandCase::laser, "Laser", ProfileNames::CommandsToRobot, 0x12},
    {CommandCase::temperature, "Temperature", ProfileNames::CommandsToRobot, 0x09},
    {CommandCase::climbingWallTime, "", ProfileNames::WriteParametersToRobot, 0x02},
    {CommandCase::weeklyProgram, "", ProfileNames::SendWifParameters, 0x04},
    {CommandCase::repeatWeeklySheduler, "", ProfileNames::WriteParametersToPws, 0x06},
    {CommandCase::realTimeClock, "RTC - Real Time Clock", ProfileNames::WriteParametersToPws, 0x09},
    {CommandCase::rcCodeDelaySetTime, "", ProfileNames::WriteParametersToPws, 0x1F},
    {CommandCase::rcCodeOperateTimer, "", ProfileNames::WriteParametersToPws, 0x20},
    {CommandCase::smartVisionEnabled, "", ProfileNames::WriteParametersToRobot, 0x21},
    {CommandCase::readCycleTime, "", ProfileNames::ReadParametersFromRobot, 0x01},
    {CommandCase::readClimbingWallTime, "", ProfileNames::ReadParametersFromRobot, 0x02},
    {CommandCase::readWeeklySettings, "", ProfileNames::ReadParametersFromPWS, 0x45},
    {CommandCase::readDelaySettings, "", ProfileNames::ReadParametersFromPWS, 0x46},
    {CommandCase::readRepeatWeeklySheduler, "", ProfileNames::SendWifParameters, 0x06},
    {CommandCase::readRealTimeClock, "", ProfileNames::ReadParametersFromPWS, 0x09},
    {CommandCase::readFeatureEnableDisable, "", ProfileNames::ReadParametersFromPWS, 0x0B},
    {CommandCase::readCOMBoardSerialNumber, "", ProfileNames::SendWifParameters, 0x0C},
    {CommandCase::readPSState, "", ProfileNames::ReadParametersFromPWS, 0x0D},
    {CommandCase::readOwnerOfWeeklyTimerOrDelay, "", ProfileNames::SendWifParameters, 0x0E},
    {CommandCase::readCurrentMMISelectionOfDelay, "", ProfileNames::SendWifParameters, 0x0F},
    {CommandCase::readDelayModeSetTime, "", ProfileNames::SendWifParameters, 0x10},
    {CommandCase::visionState, "", ProfileNames::ReadParametersFromRobot, 0x21},
    {CommandCase::getPWSSupportFeatures, "", ProfileNames::ReadParametersFromPWS, 0x1A},
    {CommandCase::readPoolSize, "", ProfileNames::ReadParametersFromRobot, 0x08},
    {CommandCase::readRobotSW, "", ProfileNames::ReadParametersFromRobot, 0x0A},
    {CommandCase::readRobotHW, "", ProfileNames::ReadParametersFromRobot, 0x0B},
    {CommandCase::readRobotSN, "", ProfileNames::ReadParametersFromRobot, 0x0C},
    {CommandCase::readMluLedSW, "", ProfileNames::ReadParametersFromRobot, 0x1A},
    {CommandCase::readMluLedHW, "", ProfileNames::ReadParametersFromRobot, 0x1B},
    {CommandCase::readMluLedSN, "", ProfileNames::ReadParametersFromRobot, 0x1C},
    {CommandCase::readNumberOfWeeksPassFromBistRtcBurning, "", ProfileNames::SendWifParameters, 0x07},
    {CommandCase::readOwnerOfWeeklyTimerAndDelay, "", ProfileNames::ReadParametersFromPWS, 0x0E},
    {CommandCase::readCurrentPwsSelectionOfDelay, "", ProfileNames::ReadParametersFromPWS, 0x0F},
    {CommandCase::readPwsSw, "", ProfileNames::ReadParametersFromPWS, 0x2A},
    {CommandCase::readPWSHw, "", ProfileNames::ReadParametersFromPWS, 0x2B},
    {CommandCase::readPwsSN, "", ProfileNames::ReadParametersFromPWS, 0x2C},
    {CommandCase::readNavigationAndCleanMode, "", ProfileNames::ReadParametersFromPWS, 0x03},
    {CommandCase::startUploadSW, "", ProfileNames::UploadBurnFirmware, 0x01},
    {CommandCase::palyloadPacket, "", ProfileNames::UploadBurnFirmware, 0x02},
    {CommandCase::finishUpload, "", ProfileNames::UploadBurnFirmware, 0x03},
    {CommandCase::queryBurnStatus, "", ProfileNames::UploadBurnFirmware, 0x04},
    {CommandCase::getStatusRead, "", ProfileNames::GetStatusRead, 0x01},
    {CommandCase::readInternalsParams, "Internal Params Robot", ProfileNames::ReadInternalsParams, 0x01},
    {CommandCase::readInternalParamsPWS, "Internal Params PWS", ProfileNames::ReadInternalsParams, 0x02},
    {CommandCase::syncDataAmount, "Count of SystemData Cycles", ProfileNames::ReadInternalsParams, 0x05},
    {CommandCase::numberOfCycleToUpload, "Number Of Cycle To Upload", ProfileNames::ReadInternalsParams, 0x03},
    {CommandCase::uploadSystemData, "", ProfileNames::ReadInternalsParams, 0xFF},
    {CommandCase::systemStatus07, "Read System Status(07)", ProfileNames::CommandsToPWS, 0x07},
    {CommandCase::timeZone, "Timezone", ProfileNames::SendWifParameters, 0xC2},
    {CommandCase::timeZoneName, "", ProfileNames::CommandsToPWS, 0xC2},
    {CommandCase::serverAddr, "", ProfileNames::SendWifParameters, 0xCE},
    {CommandCase::bleOff, "", ProfileNames::SendWifParameters, 0xDD},
    {CommandCase::wifiConnenctionStatus, "Network Status", ProfileNames::SendWifParameters, 0xDE},
    {CommandCase::AWSconnectionStatus, "Cloud Status", ProfileNames::SendWifParameters, 0xDF},
    {CommandCase::wifiSSID, "Wifi SSID", ProfileNames::SendWifParameters, 0xC3},
    {CommandCase::getWifiList, "Get Nearby Networks", ProfileNames::SendWifParameters, 0xC4},
    {CommandCase::cameraLedSettings, "", ProfileNames::CommandsToRobot, 0x10},
    {CommandCase::forceUpgrade, "", ProfileNames::ProductionTesterTechnicianApp, 0xE0},
    {CommandCase::upgradeStatus, "", ProfileNames::ProductionTesterTechnicianApp, 0xE1},
    {CommandCase::productionReset, "Production Reset", ProfileNames::ProductionTesterTechnicianApp, 0xFC},
    {CommandCase::unknown, "", ProfileNames::CommandsToPWS, 0x07},
}};
// clang-format on

constexpr bool commandTableIsInDeclarationOrder() {
    // With rows 1 and 2 swapped, for example, row 1 would carry setInWatParams (2), and 2 != 1
    // ends the loop with false.
    for (std::size_t i = 0; i < kCommandTable.size(); ++i) {
        if (static_cast<std::size_t>(kCommandTable[i].command) != i) {
            return false;
        }
    }
    return true;
}
// Indexing by case is correct only while this holds; without it a swapped pair of rows would
// quietly give one command the byte of another.
static_assert(commandTableIsInDeclarationOrder(), "one row per case, in declaration order");
// 84 + 1 == 85. A case inserted before unknown moves it to 85 and fails here until the count is
// raised. A case placed after unknown would not be noticed, which is why unknown closes the enum.
static_assert(static_cast<std::size_t>(CommandCase::unknown) + 1 == kCommandCount);

// Returns a reference into the constant table, so it never dangles. There is no range check at run
// time: a number cast to CommandCase must be below kCommandCount first.
constexpr const CommandTableEntry& commandTableEntry(CommandCase command) {
    return kCommandTable[static_cast<std::size_t>(command)];
}

// The case's name as written in code ("joystick", "AWSconnectionStatus").
std::string_view caseName(CommandCase command);
// The case of a name as written in code; nothing for any other text.
std::optional<CommandCase> commandCaseFromName(std::string_view name);

}  // namespace quellarion
