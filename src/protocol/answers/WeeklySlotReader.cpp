/*
 * Decodes the weekly timer's slots into task operations. slots cuts the record's bytes into groups
 * of five, has operation build a task from each, and then orders the list for the host's calendar.
 */
#include "protocol/answers/WeeklySlotReader.h"

#include "model/holders/CleaningModeInfoModel.h"
#include "model/time/RobotDate.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"
#include "protocol/frames/Chunking.h"

namespace quellarion::detail {

namespace {

constexpr std::size_t kSlotBytes = 5;
constexpr std::size_t kSlotCount = 7;

}  // namespace

std::shared_ptr<TaskOperation> WeeklySlotReader::operation(const std::vector<std::uint8_t>& slot,
                                                           int dayIndex, CycleTime cycleTime) {
    if (slot.size() != kSlotBytes) {
        return nullptr;
    }
    // At position 3, a first byte of 6 gives day 6, while 0 or 9 falls back to 3.
    const int day = slot[0] >= 1 && slot[0] <= 7 ? slot[0] : dayIndex;
    const auto slotDate = RobotDate::make(day, slot[2], slot[3]);
    const auto date = RobotDate::make(slotDate ? slotDate->value() : std::nullopt);
    const CleaningModeModel mode = CleaningModeModel::byByte(slot[4]);
    const CleaningModeInfoModel info = cycleTime == CycleTime::fromRobotTable
                                           ? CleaningModeInfoModel(mode)
                                           : CleaningModeInfoModel(mode, std::nullopt);
    // Only a flag of exactly 1 enables the task; any other value leaves it disabled.
    auto operation = std::make_shared<TaskOperation>(info, date, slot[1] == 1);
    operation->dayIndex = operation->day();
    return operation;
}

WeeklyModel::Operations WeeklySlotReader::slots(const AnswerRecord& record, std::size_t first,
                                                CycleTime cycleTime) {
    WeeklyModel::Operations operations;
    const auto bytes = record.bytes(first, kSlotBytes * kSlotCount);
    if (!bytes) {
        return operations;
    }
    const auto chunks = chunked(*bytes, kSlotBytes);
    if (!chunks) {
        return operations;
    }
    int position = 1;
    for (const auto& chunk : *chunks) {
        if (auto op = operation(chunk, position, cycleTime)) {
            operations.push_back(std::move(op));
        }
        // Advances even when a slot gave no task, so the fallback weekday follows the slot's
        // place, not the list's length.
        ++position;
    }
    const auto calendar = platform::Runtime::current().layer<platform::DeviceCalendar>();
    if (calendar->firstWeekday() == 2 && !operations.empty()) {
        // The pointer is copied before erase destroys the front element. Days 1 to 7 become 2 to
        // 7, then 1; the move goes by position, not by the task's own weekday.
        auto sunday = operations.front();
        operations.erase(operations.begin());
        operations.push_back(std::move(sunday));
    }
    return operations;
}

}  // namespace quellarion::detail
