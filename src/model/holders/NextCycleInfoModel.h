#pragma once

#include <cstdint>
#include <optional>

#include "foundation/JSONAble.h"
#include "model/holders/CleaningModeModel.h"

namespace quellarion {

// The cleaning cycle that comes next: its mode and duration.
struct NextCycleInfoModel final : public QelSerializeable {
    NextCycleInfoModel() = default;
    NextCycleInfoModel(std::optional<CleaningModeModel> cleaningMode,
                       std::optional<std::int64_t> nextCycleDuration)
        : cleaningMode(cleaningMode), nextCycleDuration(nextCycleDuration) {}

    std::optional<CleaningModeModel> cleaningMode;
    std::optional<std::int64_t> nextCycleDuration;

    // One entry: the mode's host name ("unknown" without a mode) with the duration (-1 when
    // absent).
    ValueMap toDict() const override;

    bool operator==(const NextCycleInfoModel& other) const {
        return cleaningMode == other.cleaningMode && nextCycleDuration == other.nextCycleDuration;
    }
};

}  // namespace quellarion
