/*
 * Reads and writes a pair of version fields through one shared key table, with both factories
 * delegating to build.
 */
#include "model/state/PWSVersion.h"

namespace quellarion {

std::shared_ptr<PWSVersion> PWSVersion::fromDictionary(const ValueMap& dictionary) {
    return build<PWSVersion>(dictionary);
}

std::shared_ptr<PWSVersion> PWSVersion::fromArray(const ValueList& array) {
    return build<PWSVersion>(array);
}

const FieldList<PWSVersion>& PWSVersion::fields() {
    // The member pointers carry the field types, so one table serves a number, pwsHwVersion, and a
    // text, pwsSwVersion.
    static const FieldList<PWSVersion> list{
        field<&PWSVersion::pwsHwVersion>("pwsHwVersion"),
        field<&PWSVersion::pwsSwVersion>("pwsSwVersion"),
    };
    return list;
}

void PWSVersion::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap PWSVersion::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
