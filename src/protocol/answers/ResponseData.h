#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "foundation/Overloaded.h"
#include "model/features/PWSFeatureSupportModel.h"
#include "model/features/QuickModeFeatureModel.h"
#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/CleaningModeModel.h"
#include "model/holders/DelayModel.h"
#include "model/holders/LedModel.h"
#include "model/holders/NextCycleInfoModel.h"
#include "protocol/answers/PSState.h"
#include "protocol/answers/WifiNetworkObject.h"
#include "quellarion/Value.h"

namespace quellarion {

class InWatModel;
class HistoryDataFromRobot;
class InternalPWSParamsData;
class InternalRobotParamsData;
class SystemDataFromPWS;
class TempAndIOWaterObject;
class WeeklyModel;

// The data a parser reports with the command it answered: exactly the kinds
// the answers carry, so that routing by kind is a std::visit the compiler
// checks. std::monostate is "no value". Holders are shared with the parser that
// filled them (the live state and the internal parameters of the link).
//   text            the Wi-Fi name, a history block
//   bool            "no more internal data" of the internal-parameter reads
//   std::int64_t    a count (records to upload)
//   PSState         the power supply's own state, as its state read gives it
//   InWatModel      the in-water settings the cloud shadow reports
//   ValueList       host dictionaries the link built (the Wi-Fi networks found)
// The history holder travels only from the Bluetooth link to the controller.
using ResponseData =
    std::variant<std::monostate, std::string, bool, std::int64_t, PSState,
                 std::vector<WifiNetworkObject>, LedModel, DelayModel, QuickModeFeatureModel,
                 CleaningModeInfoModel, CleaningModeCycleTimes, NextCycleInfoModel,
                 PWSFeatureSupportList, std::shared_ptr<WeeklyModel>,
                 std::shared_ptr<SystemDataFromPWS>, std::shared_ptr<InternalPWSParamsData>,
                 std::shared_ptr<InternalRobotParamsData>, std::shared_ptr<TempAndIOWaterObject>,
                 std::shared_ptr<HistoryDataFromRobot>, ValueList, std::shared_ptr<InWatModel>>;

}  // namespace quellarion
