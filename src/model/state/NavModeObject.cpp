#include "model/state/NavModeObject.h"

namespace quellarion {

std::shared_ptr<NavModeObject> NavModeObject::fromDictionary(const ValueMap& dictionary) {
    return build<NavModeObject>(dictionary);
}

std::shared_ptr<NavModeObject> NavModeObject::fromArray(const ValueList& array) {
    return build<NavModeObject>(array);
}

void NavModeObject::readDictionary(const ValueMap& dictionary) {
    isSmart = detail::readNumber(dictionary, "isSmart");
}

ValueMap NavModeObject::toDict() const {
    return FieldTable().add("isSmart", isSmart).take();
}

}  // namespace quellarion
