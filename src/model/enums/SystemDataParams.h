#pragma once

namespace quellarion {

// Selector of the live-state reader, used by its number: 0 robot state, 1 PWS
// state, 5 current cleaning mode, 6 cycle-time table, 7 smart flag, 8 next cycle.
// Numbers 2, 3, 4 and any other select nothing.
enum class SystemDataParams : int {
    robotState = 0,
    pwsState = 1,
    cleaningMode = 5,
    cleaningModes = 6,
    isSmart = 7,
    nextCycle = 8,
};

// Selector of the PWS internal-parameter reader: 0 the weekly timer, 1 the quick modes.
enum class InternalDataParams : int {
    weeklyModel = 0,
    quickModesModel = 1,
};

// Selector of the robot internal-parameter reader. Whatever the selector, the
// reader serves the robot's turn-on count.
enum class InternalRobotDataParams : int {
    robotTurnOnCount = 0,
};

}  // namespace quellarion
