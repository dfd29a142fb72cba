#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "model/enums/PwsState.h"
#include "model/enums/RobotState.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/CleaningModeModel.h"
#include "model/holders/CurrentCycleInfoModel.h"
#include "model/holders/FilterState.h"
#include "model/holders/NextCycleInfoModel.h"

namespace quellarion {

// One item that a transport feeds into the live state: a state, a model, the
// smart flag (bool), a text token ("DF", "NDF", "isBusy", "NisBusy") or the
// Wi-Fi signal (an integer).
using LiveStateItem =
    std::variant<RobotState, PwsState, FilterState, CleaningModeInfoModel, CurrentCycleInfoModel,
                 bool, NextCycleInfoModel, CleaningModeCycleTimes, std::string, std::int64_t>;

}  // namespace quellarion
