/*
 * Connects four section names to the classes that represent them, in a registry owned by the
 * caller. All four are registered for the static topic, so these calls cover no other topic. The
 * names must match the incoming keys exactly.
 */
#include "model/state/ModelObjectMakers.h"

#include "model/state/AWSObjectBase.h"
#include "model/state/FWVersionObject.h"
#include "model/state/FeatureEnObject.h"
#include "model/state/PWSErrorObject.h"
#include "model/state/RobotErrorObject.h"

namespace quellarion {

void registerErrorVersionAndFeatureMakers(AWSObjectRegistry& registry) {
    registry.setMaker(AWSTopicTable::staticTopic, "robotError",
                      AWSObjectMaker::of<RobotErrorObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "pwsError", AWSObjectMaker::of<PWSErrorObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "versions",
                      AWSObjectMaker::of<FWVersionObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "featureEn",
                      AWSObjectMaker::of<FeatureEnObject>());
}

}  // namespace quellarion
