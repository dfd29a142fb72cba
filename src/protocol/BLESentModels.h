#pragma once

#include <memory>
#include <optional>

#include "model/DelayModel.h"
#include "model/LedModel.h"
#include "model/QuickModeFeatureModel.h"
#include "model/WeeklyModel.h"

namespace quellarion {

// The models of the last light, single-day weekly, delay and quick-mode
// commands that the Bluetooth link handed to the power supply. Their answers
// carry no data of their own, so the acknowledgement reports the model that was
// sent. The link writes each field wholesale when such a send succeeds; the
// answer parsers read them. One per runtime.
class BLESentModels {
  public:
    static std::shared_ptr<BLESentModels> shared();

    std::optional<LedModel> tempLedModel;
    std::shared_ptr<WeeklyModel> tempWeeklyModel;
    std::optional<DelayModel> tempDelayModel;
    std::optional<QuickModeFeatureModel> tempQuickModesModel;
};

}  // namespace quellarion
