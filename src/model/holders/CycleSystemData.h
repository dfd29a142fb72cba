#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/enums/CycleInit.h"
#include "model/enums/CycleStatus.h"
#include "model/enums/CycleTriggeredBy.h"
#include "model/holders/CleaningModeModel.h"
#include "model/time/RobotCalendar.h"

namespace quellarion {

// The fields of a cycle's system-data field list that the history shows. A
// position beyond the end of the list reads as the empty text, so a short or
// empty list gives empty fields.
struct CycleSystemData {
    static constexpr std::size_t k_totlaTimeOfWork_Index = 6;
    static constexpr std::size_t k_progOwner = 107;
    static constexpr std::size_t k_CycleInitIndex = 110;
    static constexpr std::size_t k_dateIndex = 111;
    static constexpr std::size_t k_cycleTimeIndex = 112;
    static constexpr std::size_t k_cleaningMode_Index = 114;
    static constexpr std::size_t k_cycleStateIndex = 115;

    // The start date is the record's robot-local seconds moved to GMT by the
    // robot's time zone as the session reports it now.
    explicit CycleSystemData(const std::vector<std::string>& systemData);

    std::optional<std::int64_t> totalTime;
    std::optional<CleaningModeModel> cleaningMode;
    std::optional<CycleInit> initiator;
    std::optional<CycleTriggeredBy> defaultTriggeredBy;
    std::optional<std::int64_t> cycleTimeInt;
    std::optional<CycleStatus> cycleStatus;
    // Absent when the seconds lie outside the kit's calendar.
    std::optional<Instant> date;
};

}  // namespace quellarion
