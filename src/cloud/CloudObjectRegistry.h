#pragma once

#include <memory>
#include <optional>

#include "cloud/CloudStateObject.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

using CloudObjectMaker = StateObjectMaker<std::optional<CloudStateObject>>;

// The shadow-key table as the cloud parser reads it: every key and
// description with its class, each built as its CloudStateObject kind. One per
// runtime; the cloud link's own three classes ("cameraLedSettings", "debug",
// "dynamicTopics") are registered once, when it is built. Main queue only.
class CloudObjectRegistry : public StateObjectRegistry<CloudObjectMaker> {
  public:
    // Stops the kit if the table no longer lists a key of the cloud link's own classes.
    CloudObjectRegistry();

    // The registry of the runtime in force.
    static std::shared_ptr<CloudObjectRegistry> shared();
};

}  // namespace quellarion
