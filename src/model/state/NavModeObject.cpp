/*
 * Passes the navigation section's single value between a dictionary and isSmart through the key
 * list. The number is kept as it came, with no conversion to a boolean.
 */
#include "model/state/NavModeObject.h"

namespace quellarion {

std::shared_ptr<NavModeObject> NavModeObject::fromDictionary(const ValueMap& dictionary) {
    return build<NavModeObject>(dictionary);
}

std::shared_ptr<NavModeObject> NavModeObject::fromArray(const ValueList& array) {
    return build<NavModeObject>(array);
}

const FieldList<NavModeObject>& NavModeObject::fields() {
    static const FieldList<NavModeObject> list{
        field<&NavModeObject::isSmart>("isSmart"),
    };
    return list;
}

void NavModeObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap NavModeObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
