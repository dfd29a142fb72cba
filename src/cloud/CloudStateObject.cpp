#include "cloud/CloudStateObject.h"

#include "cloud/AWSDebugObject.h"
#include "cloud/CameraLedSettingsObject.h"
#include "cloud/DynamicTopicsObject.h"
#include "model/state/StateObjectKeys.h"  // every class of the model's part of the table

namespace quellarion {

std::shared_ptr<AWSObjectBase> baseObject(const CloudStateObject& object) {
    return std::visit([](const auto& typed) -> std::shared_ptr<AWSObjectBase> { return typed; },
                      object);
}

}  // namespace quellarion
