#pragma once

#include <variant>

#include "model/enums/PwsState.h"
#include "model/enums/RobotState.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/CleaningModeModel.h"
#include "model/holders/NextCycleInfoModel.h"

namespace quellarion {

// A field of the live state as the reader of a SystemDataParams selector gives
// it: robotState RobotState, pwsState PwsState, cleaningMode
// CleaningModeInfoModel, cleaningModes CleaningModeCycleTimes, isSmart bool,
// nextCycle NextCycleInfoModel; std::monostate for nothing.
using SystemParamValue = std::variant<std::monostate, RobotState, PwsState, CleaningModeInfoModel,
                                      CleaningModeCycleTimes, bool, NextCycleInfoModel>;

}  // namespace quellarion
