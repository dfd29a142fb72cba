/*
 * Builds a weekday entry from a dictionary or an array and writes it back. Reading and writing go
 * through the same field list, so a key added there takes part in both directions.
 */
#include "model/state/WeekDayObject.h"

namespace quellarion {

std::shared_ptr<WeekDayObject> WeekDayObject::fromDictionary(const ValueMap& dictionary) {
    return build<WeekDayObject>(dictionary);
}

std::shared_ptr<WeekDayObject> WeekDayObject::fromArray(const ValueList& array) {
    return build<WeekDayObject>(array);
}

const FieldList<WeekDayObject>& WeekDayObject::fields() {
    // Built on the first call and kept for later ones, so the returned reference stays valid.
    static const FieldList<WeekDayObject> list{
        field<&WeekDayObject::isEnabled>("isEnabled"),
        field<&WeekDayObject::time>("time"),
        field<&WeekDayObject::cleaningMode>("cleaningMode"),
    };
    return list;
}

void WeekDayObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap WeekDayObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
