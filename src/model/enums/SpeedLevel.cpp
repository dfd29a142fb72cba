/*
 * Offers two readings of a number as a speed level, one exact and one by range. For 60,
 * speedLevelFromRawValue gives nothing, while speedLevel gives fast.
 */
#include "model/enums/SpeedLevel.h"

namespace quellarion {

std::optional<SpeedLevel> speedLevelFromRawValue(std::int64_t raw) {
    switch (raw) {
        case 100:
            return SpeedLevel::superFast;
        case 75:
            return SpeedLevel::fast;
        case 50:
            return SpeedLevel::mid;
        case 25:
            return SpeedLevel::slow;
        case 0:
            return SpeedLevel::zero;
        default:
            return std::nullopt;
    }
}

// Each range ends at its level's raw value, so 75 is fast and 76 superFast. Negative numbers and
// those above 100 end as zero.
SpeedLevel speedLevel(std::int64_t speed) {
    if (speed >= 76 && speed <= 100) {
        return SpeedLevel::superFast;
    }
    if (speed >= 51 && speed <= 75) {
        return SpeedLevel::fast;
    }
    if (speed >= 26 && speed <= 50) {
        return SpeedLevel::mid;
    }
    if (speed >= 1 && speed <= 25) {
        return SpeedLevel::slow;
    }
    return SpeedLevel::zero;
}

}  // namespace quellarion
