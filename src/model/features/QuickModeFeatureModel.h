#pragma once

#include <optional>

#include "foundation/JSONAble.h"
#include "model/features/QuickModeType.h"

namespace quellarion {

// One quick-start button of the power supply and whether it is on.
class QuickModeFeatureModel final : public QelSerializeable {
  public:
    QuickModeFeatureModel() = default;
    QuickModeFeatureModel(std::optional<QuickModeType> type, std::optional<bool> isEnabled)
        : type(type), isEnabled(isEnabled) {}

    std::optional<QuickModeType> type;
    std::optional<bool> isEnabled;

    // "type" (the display text) and "isEnabled", each Null when absent.
    ValueMap toDict() const override;

    bool operator==(const QuickModeFeatureModel& other) const {
        return type == other.type && isEnabled == other.isEnabled;
    }
};

}  // namespace quellarion
