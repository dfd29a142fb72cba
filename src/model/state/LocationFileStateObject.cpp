/*
 * Carries three storage indicators of the location file between a dictionary and the members. Both
 * readDictionary and toDict go through the list from fields, so a key is spelled in one place
 * only. No model is derived; callers use the numbers as received.
 */
#include "model/state/LocationFileStateObject.h"

namespace quellarion {

std::shared_ptr<LocationFileStateObject> LocationFileStateObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<LocationFileStateObject>(dictionary);
}

std::shared_ptr<LocationFileStateObject> LocationFileStateObject::fromArray(
    const ValueList& array) {
    return build<LocationFileStateObject>(array);
}

const FieldList<LocationFileStateObject>& LocationFileStateObject::fields() {
    static const FieldList<LocationFileStateObject> list{
        field<&LocationFileStateObject::isInPwsFlash>("isInPwsFlash"),
        field<&LocationFileStateObject::is2dInIotS3>("is2dInIotS3"),
        field<&LocationFileStateObject::is3dInIotS3>("is3dInIotS3"),
    };
    return list;
}

void LocationFileStateObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap LocationFileStateObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
