/*
 * Builds the object in the base's two steps, with one field list serving both reading and writing.
 * A section given as a list leaves connected absent, because the class has no readArray() of its
 * own.
 */
#include "model/state/ConnectionStatusObject.h"

namespace quellarion {

std::shared_ptr<ConnectionStatusObject> ConnectionStatusObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<ConnectionStatusObject>(dictionary);
}

std::shared_ptr<ConnectionStatusObject> ConnectionStatusObject::fromArray(const ValueList& array) {
    return build<ConnectionStatusObject>(array);
}

const FieldList<ConnectionStatusObject>& ConnectionStatusObject::fields() {
    static const FieldList<ConnectionStatusObject> list{
        field<&ConnectionStatusObject::connected>("connected"),
    };
    return list;
}

void ConnectionStatusObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap ConnectionStatusObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
