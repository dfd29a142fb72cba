/*
 * Gives each quick mode its fixed English text through a switch over the enum; there is no parsing
 * back from text.
 */
#include "model/features/QuickModeType.h"

namespace quellarion {

std::string displayText(QuickModeType type) {
    switch (type) {
        // The three weekly texts equal the descriptions that RobotFeatures.cpp gives the
        // sub-features it adds, so a change of wording belongs in both places.
        case QuickModeType::weeklyTimerOne:
            return "Weekly timer - every day";
        case QuickModeType::weeklyTimerTwo:
            return "Weekly timer - every 2nd day";
        case QuickModeType::weeklyTimerThree:
            return "Weekly timer - every 3rd day";
        case QuickModeType::floorOnly:
            return "Floor only";
        case QuickModeType::fastMode:
            return "Fast mode";
        case QuickModeType::pickupMode:
            return "Set pickup";
        case QuickModeType::fbiIndicator:
            return "";
        case QuickModeType::delay:
            return "Delay";
    }
    return "";
}

}  // namespace quellarion
