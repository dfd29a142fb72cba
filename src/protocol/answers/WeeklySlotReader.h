#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/holders/TaskOperation.h"
#include "model/holders/WeeklyModel.h"
#include "protocol/answers/AnswerRecord.h"

namespace quellarion::detail {

// The weekly timer as the power supply writes it: seven slots of five bytes,
// Sunday first (weekday 1-7, enabled flag, start hour, start minute, mode byte).
class WeeklySlotReader {
  public:
    enum class CycleTime : std::uint8_t {
        none,            // the slot's mode carries no cycle time (filled in later)
        fromRobotTable,  // the robot's cycle time of the mode, from the live state
    };

    // One slot at 1-based position k: the weekday is b0 when it is 1-7, else k.
    static std::shared_ptr<TaskOperation> operation(const std::vector<std::uint8_t>& slot,
                                                    int dayIndex, CycleTime cycleTime);

    // The seven slots from the record's byte `first` on; an empty list when the
    // record does not hold all 35 bytes or one of them is not hexadecimal. On
    // a host device whose week starts on Monday, Sunday's slot goes to the end.
    static WeeklyModel::Operations slots(const AnswerRecord& record, std::size_t first,
                                         CycleTime cycleTime);
};

}  // namespace quellarion::detail
