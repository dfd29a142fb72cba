/*
 * Converts the network entry to and from its dictionary form; the field list holds the one key,
 * netName, and serves readDictionary and toDict alike, so the two cannot drift apart.
 */
#include "model/state/WifiObject.h"

namespace quellarion {

std::shared_ptr<WifiObject> WifiObject::fromDictionary(const ValueMap& dictionary) {
    return build<WifiObject>(dictionary);
}

std::shared_ptr<WifiObject> WifiObject::fromArray(const ValueList& array) {
    return build<WifiObject>(array);
}

const FieldList<WifiObject>& WifiObject::fields() {
    static const FieldList<WifiObject> list{
        field<&WifiObject::netName>("netName"),
    };
    return list;
}

void WifiObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap WifiObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
