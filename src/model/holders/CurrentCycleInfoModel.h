#pragma once

#include <cstdint>
#include <optional>

#include "foundation/JSONAble.h"
#include "model/time/RobotCalendar.h"

namespace quellarion {

// The cleaning cycle that is running: its length and start as the power supply
// published them.
struct CurrentCycleInfoModel final : public QelSerializeable {
    CurrentCycleInfoModel() = default;
    CurrentCycleInfoModel(std::optional<std::int64_t> cycleTime,
                          std::optional<Instant> cycleStartTime,
                          std::optional<Instant> cycleStartTimeUTC)
        : cycleTime(cycleTime),
          cycleStartTime(cycleStartTime),
          cycleStartTimeUTC(cycleStartTimeUTC) {}

    std::optional<std::int64_t> cycleTime;  // minutes
    std::optional<Instant> cycleStartTime;
    std::optional<Instant> cycleStartTimeUTC;

    // "cycleTime" (-1 when absent), "cycleStartTime" and "cycleStartTimeUTC"
    // (seconds since 1970, the integer 0 when absent).
    ValueMap toDict() const override;

    // The length and the start; the UTC start is not compared.
    bool operator==(const CurrentCycleInfoModel& other) const {
        return cycleTime == other.cycleTime && cycleStartTime == other.cycleStartTime;
    }
};

}  // namespace quellarion
