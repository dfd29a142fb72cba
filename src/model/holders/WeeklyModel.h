#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JSONAble.h"
#include "model/holders/TaskOperation.h"

namespace quellarion {

// How often the weekly timer repeats its slots.
enum class QuickFeatureWeeklyTypes { everyday = 1, every2Day = 2, every3Day = 3 };

inline int rawValue(QuickFeatureWeeklyTypes type) {
    return static_cast<int>(type);
}
// 1, 2 or 3; nothing for any other number.
std::optional<QuickFeatureWeeklyTypes> quickFeatureWeeklyTypesFromRawValue(std::int64_t raw);

// The power supply's weekly timer: one slot per weekday, the repeat-mode flag and
// the frequency (1 every day, 2 every second day, 3 every third day; 0 while
// unknown). Shared by reference.
class WeeklyModel final : public QelSerializeable {
  public:
    using Operations = std::vector<std::shared_ptr<TaskOperation>>;

    WeeklyModel() = default;
    WeeklyModel(Operations operations, bool isInRepeatMode, int triggeredBy)
        : operations(std::move(operations)),
          isInRepeatMode(isInRepeatMode),
          triggeredBy(triggeredBy) {}

    std::optional<Operations> operations;
    std::optional<bool> isInRepeatMode;
    std::optional<int> triggeredBy;

    // A new model with a copy of the list holding the same slot objects; an
    // absent repeat flag becomes false and an absent frequency 0.
    std::shared_ptr<WeeklyModel> copy() const;
    // Replaces the slot at a list position; nothing without a list or outside it.
    void updateOperation(std::size_t inIndex, std::shared_ptr<TaskOperation> operation);
    // Puts a slot in place of the last slot whose date falls on the same weekday
    // (slots without a weekday match each other); nothing when none matches.
    void updateOpetaion(std::shared_ptr<TaskOperation> operation);

    // "repeatMode", "frequency" (Null when absent) and "operations" (only with at least one slot).
    ValueMap toDict() const override;
    std::string toString() const;
    // Same flag, frequency, and slot by slot the same flag, date and mode name.
    // A model without a list equals nothing, not even itself.
    bool isEqual(const WeeklyModel& model) const;
    bool operator==(const WeeklyModel& other) const { return isEqual(other); }
};

}  // namespace quellarion
