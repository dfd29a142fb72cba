/*
 * Pairs a cleaning mode with its minutes, looked up either in the session's table at construction
 * or in a table passed in later.
 */
#include "model/holders/CleaningModeInfoModel.h"

#include "model/session/SessionReader.h"

namespace quellarion {

CleaningModeInfoModel::CleaningModeInfoModel(CleaningModeModel cleaningMode) : mode(cleaningMode) {
    const auto table = SessionReader::current()->systemParam<CleaningModeCycleTimes>(
        SystemDataParams::cleaningModes);
    if (table && !table->empty()) {
        cycleTime = lookUpCycleTime(*table, cleaningMode);
    }
}

void CleaningModeInfoModel::setCycleTime(
    const std::optional<CleaningModeCycleTimes>& robotCleaningModes) {
    if (!robotCleaningModes || robotCleaningModes->empty()) {
        return;
    }
    // A mode missing from a non-empty table still replaces the old time, because the lookup then
    // returns 120.
    cycleTime = lookUpCycleTime(*robotCleaningModes, mode.value_or(CleaningModeModel::allSurfaces));
}

}  // namespace quellarion
