/*
 * Maps the single key "epochTime" to and from an optional number, with one table for both
 * directions.
 */
#include "model/state/UTCObject.h"

namespace quellarion {

std::shared_ptr<UTCObject> UTCObject::fromDictionary(const ValueMap& dictionary) {
    return build<UTCObject>(dictionary);
}

std::shared_ptr<UTCObject> UTCObject::fromArray(const ValueList& array) {
    return build<UTCObject>(array);
}

const FieldList<UTCObject>& UTCObject::fields() {
    // The entry names no unit and converts nothing; code that needs a particular unit must handle
    // that itself.
    static const FieldList<UTCObject> list{
        field<&UTCObject::epochTime>("epochTime"),
    };
    return list;
}

void UTCObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap UTCObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
