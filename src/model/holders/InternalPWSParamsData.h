#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/HexConversions.h"
#include "foundation/JSONAble.h"
#include "model/features/QuickModeFeatureModel.h"
#include "model/holders/DelayModel.h"
#include "model/holders/WeeklyModel.h"

namespace quellarion {

class RobotFeatures;

// The power supply's slower-changing settings, one holder per transport: the
// robot's time zone, the quick-start buttons, the weekly timer, the delayed
// start, its Wi-Fi network, its software version and its clock.
class InternalPWSParamsData final : public QelSerializeable {
  public:
    // robotTimeZone from the stored robot zone (the host device's offset while none
    // is stored); systemTime the host device's local wall time now, in seconds.
    InternalPWSParamsData();

    // Rebuilds the quick-start buttons from the power supply's feature byte as
    // eight bits, index 0 the least significant. No list, or one of fewer than
    // eight bits, changes nothing.
    void createModel(const std::optional<std::vector<Bit>>& fromData);
    // True when the zone, the buttons, the weekly timer, the delayed start, the
    // network, the version or the clock differ. didSet is not compared.
    bool checkAnyDataChange(const InternalPWSParamsData& data) const;

    // toDict(), and with features the buttons, the weekly timer and the delayed
    // start that the robot offers.
    ValueMap toDict(const std::shared_ptr<RobotFeatures>& robotFeatures) const;
    // The buttons the robot's PWS feature offers, each once, in list order;
    // nothing without a PWS sub-feature list.
    std::optional<ValueList> filterQuickModesByRobotFeatures(
        const std::shared_ptr<RobotFeatures>& robotFeatures) const;
    // "robotTimeZone", "robotCurrentWifiNetwork" (left out when absent), "pwsSWVersion".
    ValueMap toDict() const override;

    bool didSet = false;
    int robotTimeZone = 0;  // minutes east of GMT
    std::optional<std::vector<QuickModeFeatureModel>> quickModesModel;
    std::shared_ptr<WeeklyModel> weeklyModel;
    std::optional<DelayModel> delayModel;
    std::optional<std::string> robotCurrentWifiNetwork;
    std::string pwsSWVersion;
    std::int64_t systemTime = 0;  // seconds, local wall time counted as GMT
};

}  // namespace quellarion
