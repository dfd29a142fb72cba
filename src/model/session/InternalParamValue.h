#pragma once

#include <memory>
#include <variant>
#include <vector>

#include "model/features/QuickModeFeatureModel.h"

namespace quellarion {

class WeeklyModel;

// A power-supply internal parameter as the reader of an InternalDataParams
// selector gives it: weeklyModel the shared WeeklyModel, quickModesModel the
// list of quick-start buttons; std::monostate for nothing.
using InternalParamValue =
    std::variant<std::monostate, std::shared_ptr<WeeklyModel>, std::vector<QuickModeFeatureModel>>;

}  // namespace quellarion
