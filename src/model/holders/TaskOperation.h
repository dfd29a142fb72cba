#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/JSONAble.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/time/RobotDate.h"

namespace quellarion {

// One scheduled cleaning slot. Shared by reference: one slot can sit in several
// weekly models at once, so the kit replaces slots instead of changing them.
class TaskOperation final : public QelSerializeable {
  public:
    TaskOperation() = default;
    TaskOperation(std::optional<CleaningModeInfoModel> cleaningMode,
                  std::shared_ptr<RobotDate> date, std::optional<bool> isEnabled)
        : date(std::move(date)), cleaningMode(cleaningMode), isEnabled(isEnabled) {}

    std::shared_ptr<RobotDate> date;
    std::optional<CleaningModeInfoModel> cleaningMode;
    std::optional<bool> isEnabled;
    // Weekday of the slot as its creator set it, 1 Sunday ... 7 Saturday.
    std::optional<int> dayIndex;

    // Weekday (1-7), hour and minute of the date in its robot calendar.
    std::optional<int> day() const { return date ? date->weekday() : std::nullopt; }
    std::optional<int> hours() const { return date ? date->hour() : std::nullopt; }
    std::optional<int> minutes() const { return date ? date->minute() : std::nullopt; }

    // "date" (seconds since 1970), "cleaningMode" ({mode name: minutes}) and
    // "isEnabled"; each Null when absent.
    ValueMap toDict() const override;
    // "isEnabled:<b> cleaningMode:<key> day:<d> hours:<h> minutes:<m>  " for logs.
    std::string toString() const;

    // Two slots are equal when their isEnabled flags are.
    bool operator==(const TaskOperation& other) const { return isEnabled == other.isEnabled; }
};

}  // namespace quellarion
