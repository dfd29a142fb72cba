#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/JSONAble.h"
#include "model/holders/TaskOperation.h"

namespace quellarion {

// The delayed start: one slot (start time, mode, on/off) and the delay length
// code (1 = 60, 2 = 120, 3 = 180 minutes). A value; the slot inside is shared.
struct DelayModel final : public QelSerializeable {
    DelayModel() = default;
    DelayModel(std::shared_ptr<TaskOperation> operation, std::optional<int> triggeredBy)
        : operation(std::move(operation)), triggeredBy(triggeredBy) {}

    std::shared_ptr<TaskOperation> operation;
    std::optional<int> triggeredBy;

    // "operation" (the slot's host form) and "triggeredBy", each Null when absent.
    ValueMap toDict() const override;
    std::string toString() const;

    // Equal when the host would see the same delay: the same length code and,
    // for the slot, the same flag, start instant and cleaning mode with its cycle time.
    bool operator==(const DelayModel& other) const;
};

}  // namespace quellarion
