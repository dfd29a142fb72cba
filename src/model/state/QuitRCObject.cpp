/*
 * Carries one text field, "rcMode", between a map and the object, using the same table in both
 * directions.
 */
#include "model/state/QuitRCObject.h"

namespace quellarion {

std::shared_ptr<QuitRCObject> QuitRCObject::fromDictionary(const ValueMap& dictionary) {
    return build<QuitRCObject>(dictionary);
}

std::shared_ptr<QuitRCObject> QuitRCObject::fromArray(const ValueList& array) {
    return build<QuitRCObject>(array);
}

const FieldList<QuitRCObject>& QuitRCObject::fields() {
    // The table only names the key; no value is set here, so a new object has an empty rcMode
    // until a caller or a read fills it.
    static const FieldList<QuitRCObject> list{
        field<&QuitRCObject::rcMode>("rcMode"),
    };
    return list;
}

void QuitRCObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap QuitRCObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
