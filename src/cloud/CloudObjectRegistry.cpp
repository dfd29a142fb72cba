/*
 * Fills in the makers that the cloud parser needs for the cloud link's own shadow keys. The base
 * registry starts from the shared key rows, and the constructor then attaches three classes to
 * their existing rows.
 */
#include "cloud/CloudObjectRegistry.h"

#include "cloud/AWSDebugObject.h"
#include "cloud/CameraLedSettingsObject.h"
#include "cloud/DynamicTopicsObject.h"
#include "model/state/StateObjectKeys.h"
#include "platform/Fatal.h"
#include "platform/Runtime.h"

namespace quellarion {

CloudObjectRegistry::CloudObjectRegistry()
    : StateObjectRegistry(stateObjectKeyRows<CloudObjectMaker>()) {
    // The && chain stops at the first key that setMaker() refuses, so later keys are not tried;
    // one refusal is enough to end in the fatal error below.
    const bool ok =
        setMaker(AWSTopicTable::staticTopic, "cameraLedSettings",
                 CloudObjectMaker::of<CameraLedSettingsObject>()) &&
        setMaker(AWSTopicTable::staticTopic, "debug", CloudObjectMaker::of<AWSDebugObject>()) &&
        setMaker(AWSTopicTable::staticTopic, "dynamicTopics",
                 CloudObjectMaker::of<DynamicTopicsObject>());
    if (!ok) {
        platform::fatalError("the shadow-key table lacks a key of the cloud link's own classes");
    }
}

std::shared_ptr<CloudObjectRegistry> CloudObjectRegistry::shared() {
    return platform::Runtime::current().singleton<CloudObjectRegistry>();
}

}  // namespace quellarion
