#pragma once

#include "quellarion/QuellarionExport.h"

namespace quellarion {

/// The commands a host sends to the robot with an argument list
/// (a quellarion::Value list, of which only the first element is read).
/// Two values are equal when they are the same case.
enum class AppCommand {
    shutdownCleaner,    // turn the robot off
    startUpCleaner,     // turn the robot on
    setCleaningMode,    // text: the mode name
    setCycleTime,       // float: hours
    setDelayTime,       // map: "delayTime", "isEnabled", optional "mode"
    setWeeklyTimer,     // map: "frequency", "isEnabled", "repeatMode", optional "hours", "minutes"
    setSingleDayTimer,  // map: "repeatMode", "day" (a map)
    setWeeklyRepeat,    // bool
    setQuickMode,       // map: "type", "isEnabled"
    connectToWifi,      // map: "networkName", "networkPassword", optional "securityByte"
    setRobotLeds,       // map: "mode", "isEnabled", optional "intensity"
    productionReset,    // reset the device to production state
    manualDrive,        // map: "direction", "speed"
    quitManualDriveMode,      // leave manual driving
    getNearByWifiNetworks,    // the Wi-Fi networks the power supply sees
    resetFilterIndicator,     // reset the filter-bag indicator
    temperature,              // the water temperature
    setInWaterFeature,        // map: "preHoldTime", "periodicInterval"
    cloudConnectionStatus,    // whether the power supply reaches the cloud
    networkConnectionStatus,  // the power supply's Wi-Fi connection
    unknown,                  // no command
};

/// The case's name as written above ("setCleaningMode", "unknown"), for logs
/// and display; the text is static. The robot's answers reach the host with
/// their command (QuellarionRobotControllerProtocol::observeCommandsAcknolage()),
/// whose name this gives.
QUELLARION_EXPORT const char* caseName(AppCommand command);

}  // namespace quellarion
