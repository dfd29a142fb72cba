/*
 * Compares two sets of robot parameters and writes one as a dictionary, adding the lights only for
 * a robot that offers them.
 */
#include "model/holders/InternalRobotParamsData.h"

#include "model/features/RobotFeatures.h"

namespace quellarion {

bool InternalRobotParamsData::checkAnyDataChange(const InternalRobotParamsData& data) const {
    // The flags didSet and didUpdateTurnOnCount are left out, so a difference in them alone
    // returns false.
    return robotTurnOnCount != data.robotTurnOnCount || ledModel != data.ledModel ||
           robotSWVersion != data.robotSWVersion;
}

ValueMap InternalRobotParamsData::toDict() const {
    ValueMap dict;
    dict.set("robotTurnOnCount", Value(robotTurnOnCount));
    dict.set("robotSWVersion", Value(robotSWVersion));
    return dict;
}

ValueMap InternalRobotParamsData::toDict(
    const std::shared_ptr<RobotFeatures>& robotFeatures) const {
    ValueMap dict = toDict();
    if (robotFeatures && robotFeatures->getSubFeatures(FeatureType::visualization_effects) &&
        ledModel) {
        dict.set("ledModel", Value(ledModel->toDict()));
    }
    return dict;
}

}  // namespace quellarion
