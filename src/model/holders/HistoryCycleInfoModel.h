#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/JSONAble.h"
#include "model/holders/CycleHistoryItem.h"
#include "model/holders/CycleSystemData.h"

namespace quellarion {

// One finished cleaning cycle as the host sees it, built from a cloud history
// item. An item without a field list reads as one with an empty list.
class HistoryCycleInfoModel final : public QelSerializeable {
  public:
    explicit HistoryCycleInfoModel(const CycleHistoryItem& with);

    // Exactly "totalWorkTime", "cleaningMode", "cycleInit", "triggeredBy",
    // "cycleTime", "cycleStatus", "date" (seconds since 1970) and "turnOnCount";
    // an absent value is Null.
    ValueMap toDict() const override;

    // Equal turn-on counts; a record without one equals no record, itself included.
    bool operator==(const HistoryCycleInfoModel& other) const {
        return rTurnOnCount && other.rTurnOnCount && *rTurnOnCount == *other.rTurnOnCount;
    }

    const std::optional<std::int64_t> totlaTimeofWork;
    const std::optional<CycleStatus> cycleStatus;
    const std::optional<Instant> date;
    const std::optional<std::int64_t> rTurnOnCount;
    const std::optional<CleaningModeModel> cleaningMode;
    const std::optional<std::int64_t> cycleTimeInt;
    const std::optional<CycleTriggeredBy> defaultTriggeredBy;
    const std::optional<CycleInit> timerType;
    const std::optional<std::string> mapURL;
    const std::optional<std::string> coordsURL;

  private:
    HistoryCycleInfoModel(const CycleSystemData& data, const CycleHistoryItem& item);
};

}  // namespace quellarion
