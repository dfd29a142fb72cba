#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/JSONAble.h"
#include "model/holders/LedModel.h"

namespace quellarion {

class RobotFeatures;

// The robot's own parameters, one holder per transport: how often it has been
// switched on (which also numbers its cleaning cycles), its lights and its
// software version.
class InternalRobotParamsData final : public QelSerializeable {
  public:
    static constexpr std::int64_t kUnknownTurnOnCount = -1;

    InternalRobotParamsData() = default;

    // True when the turn-on count, the lights or the version differ.
    bool checkAnyDataChange(const InternalRobotParamsData& data) const;
    // toDict(), and "ledModel" when the robot has a lights sub-feature list and
    // a light setting is known.
    ValueMap toDict(const std::shared_ptr<RobotFeatures>& robotFeatures) const;
    // "robotTurnOnCount" (-1 while unknown) and "robotSWVersion".
    ValueMap toDict() const override;

    bool didSet = false;
    std::int64_t robotTurnOnCount = kUnknownTurnOnCount;
    std::optional<LedModel> ledModel;
    std::string robotSWVersion;
    bool didUpdateTurnOnCount = false;
};

}  // namespace quellarion
