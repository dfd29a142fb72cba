#pragma once

#include <optional>

#include "model/holders/CleaningModeModel.h"

namespace quellarion {

// A cleaning mode with its cycle time in minutes.
struct CleaningModeInfoModel {
    CleaningModeInfoModel() = default;
    CleaningModeInfoModel(std::optional<CleaningModeModel> mode, std::optional<int> cycleTime)
        : mode(mode), cycleTime(cycleTime) {}
    // The mode with its cycle time from the robot's cycle-time table of the live
    // state; no cycle time when there is no (non-empty) table.
    explicit CleaningModeInfoModel(CleaningModeModel cleaningMode);

    std::optional<CleaningModeModel> mode;
    std::optional<int> cycleTime;

    // Takes the cycle time of mode (allSurfaces when mode is absent) from a
    // present, non-empty table; an absent or empty table changes nothing.
    void setCycleTime(const std::optional<CleaningModeCycleTimes>& robotCleaningModes);

    bool operator==(const CleaningModeInfoModel&) const = default;
};

}  // namespace quellarion
