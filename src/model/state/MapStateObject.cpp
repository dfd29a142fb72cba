/*
 * Carries three storage indicators of the pool map between a dictionary and the members through
 * one key list. The keys are the same as in LocationFileStateObject, so only the enclosing section
 * tells the two apart.
 */
#include "model/state/MapStateObject.h"

namespace quellarion {

std::shared_ptr<MapStateObject> MapStateObject::fromDictionary(const ValueMap& dictionary) {
    return build<MapStateObject>(dictionary);
}

std::shared_ptr<MapStateObject> MapStateObject::fromArray(const ValueList& array) {
    return build<MapStateObject>(array);
}

const FieldList<MapStateObject>& MapStateObject::fields() {
    static const FieldList<MapStateObject> list{
        field<&MapStateObject::isInPwsFlash>("isInPwsFlash"),
        field<&MapStateObject::is2dInIotS3>("is2dInIotS3"),
        field<&MapStateObject::is3dInIotS3>("is3dInIotS3"),
    };
    return list;
}

void MapStateObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap MapStateObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
