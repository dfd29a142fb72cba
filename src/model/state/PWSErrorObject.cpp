/*
 * Ties six error fields to their shadow keys through one table that serves both reading and
 * writing. The factories pass their input to build; readDictionary and toDict then work only
 * through that table.
 */
#include "model/state/PWSErrorObject.h"

namespace quellarion {

std::shared_ptr<PWSErrorObject> PWSErrorObject::fromDictionary(const ValueMap& dictionary) {
    return build<PWSErrorObject>(dictionary);
}

std::shared_ptr<PWSErrorObject> PWSErrorObject::fromArray(const ValueList& array) {
    return build<PWSErrorObject>(array);
}

const FieldList<PWSErrorObject>& PWSErrorObject::fields() {
    // A member added to the class also needs an entry here, or readDictionary and toDict both pass
    // over it. Each key must match the shadow's spelling exactly.
    static const FieldList<PWSErrorObject> list{
        field<&PWSErrorObject::errorCode>("errorCode"),
        field<&PWSErrorObject::pcbHours>("pcbHours"),
        field<&PWSErrorObject::pcbMin>("pcbMin"),
        field<&PWSErrorObject::turnOnCount>("turnOnCount"),
        field<&PWSErrorObject::faultValue1>("faultValue1"),
        field<&PWSErrorObject::faultValue2>("faultValue2"),
    };
    return list;
}

void PWSErrorObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap PWSErrorObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
