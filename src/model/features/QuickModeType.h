#pragma once

#include <string>

namespace quellarion {

// The power supply's quick-start buttons.
enum class QuickModeType {
    weeklyTimerOne,
    weeklyTimerTwo,
    weeklyTimerThree,
    floorOnly,
    fastMode,
    pickupMode,
    fbiIndicator,
    delay,
};

// The text the host sees for a quick mode ("Weekly timer - every day", ...).
std::string displayText(QuickModeType type);

}  // namespace quellarion
