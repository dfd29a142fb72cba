/*
 * Adds to the caller's registry the makers for error, version and feature objects, one per object
 * name, all filed under AWSTopicTable::staticTopic. The class each name stands for is chosen by
 * the template argument.
 */
#include "model/ModelObjectMakers.h"

#include "model/AWSObjectBase.h"
#include "model/FWVersionObject.h"
#include "model/FeatureEnObject.h"
#include "model/PWSErrorObject.h"
#include "model/RobotErrorObject.h"

namespace quellarion {

void registerErrorVersionAndFeatureMakers(AWSObjectRegistry& registry) {
    registry.setMaker(AWSTopicTable::staticTopic, "robotError",
                      AWSObjectMaker::of<RobotErrorObject>());
    // The two error names have separate classes, so neither maker can stand in for the other.
    registry.setMaker(AWSTopicTable::staticTopic, "pwsError", AWSObjectMaker::of<PWSErrorObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "versions",
                      AWSObjectMaker::of<FWVersionObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "featureEn",
                      AWSObjectMaker::of<FeatureEnObject>());
}

}  // namespace quellarion
