/*
 * Connects four static-topic section keys to the classes that hold them, so that the registry's
 * makeObject() can build such a section as its class and run updateModel(). Each call touches one
 * key, so their order has no effect.
 */
#include "model/state/CleaningAndCycleObjects.h"

#include "model/state/CleaningModeObject.h"
#include "model/state/CleaningModesObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/NextCycleInfoObject.h"

namespace quellarion {

void registerCleaningAndCycleObjects(AWSObjectRegistry& registry) {
    registry.setMaker(AWSTopicTable::staticTopic, "nextCycleInfo",
                      AWSObjectMaker::of<NextCycleInfoObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "cycleInfo",
                      AWSObjectMaker::of<CycleTimeObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "cleaningMode",
                      AWSObjectMaker::of<CleaningModeObject>());
    registry.setMaker(AWSTopicTable::staticTopic, "cleaningModes",
                      AWSObjectMaker::of<CleaningModesObject>());
}

}  // namespace quellarion
