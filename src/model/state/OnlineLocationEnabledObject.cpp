#include "model/state/OnlineLocationEnabledObject.h"

namespace quellarion {

std::shared_ptr<OnlineLocationEnabledObject> OnlineLocationEnabledObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<OnlineLocationEnabledObject>(dictionary);
}

std::shared_ptr<OnlineLocationEnabledObject> OnlineLocationEnabledObject::fromArray(
    const ValueList& array) {
    return build<OnlineLocationEnabledObject>(array);
}

void OnlineLocationEnabledObject::readDictionary(const ValueMap& dictionary) {
    isEnabled = detail::readNumber(dictionary, "isEnabled");
}

ValueMap OnlineLocationEnabledObject::toDict() const {
    return FieldTable().add("isEnabled", isEnabled).take();
}

}  // namespace quellarion
