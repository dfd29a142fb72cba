/*
 * Fills the caller's registry with one maker for each of four object names, all filed under
 * AWSTopicTable::staticTopic. The template argument of AWSObjectMaker::of fixes the model class
 * that goes with a name.
 */
#include "model/CleaningAndCycleObjects.h"

#include "model/CleaningModeObject.h"
#include "model/CleaningModesObject.h"
#include "model/CycleTimeObject.h"
#include "model/NextCycleInfoObject.h"

namespace quellarion {

void registerCleaningAndCycleObjects(AWSObjectRegistry& registry) {
    registry.setMaker(AWSTopicTable::staticTopic, "nextCycleInfo",
                      AWSObjectMaker::of<NextCycleInfoObject>());
    // The name and the class differ in wording: "cycleInfo" is served by CycleTimeObject.
    registry.setMaker(AWSTopicTable::staticTopic, "cycleInfo",
                      AWSObjectMaker::of<CycleTimeObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "cleaningMode",
                      AWSObjectMaker::of<CleaningModeObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "cleaningModes",
                      AWSObjectMaker::of<CleaningModesObject>());
}

}  // namespace quellarion
