/*
 * Reads and writes the firmware version section through one list of keys, so parsing and output
 * cannot drift apart. The factories hand the input to build, and readDictionary fills the members
 * from that list.
 */
#include "model/state/FWVersionObject.h"

namespace quellarion {

std::shared_ptr<FWVersionObject> FWVersionObject::fromDictionary(const ValueMap& dictionary) {
    return build<FWVersionObject>(dictionary);
}

std::shared_ptr<FWVersionObject> FWVersionObject::fromArray(const ValueList& array) {
    return build<FWVersionObject>(array);
}

const FieldList<FWVersionObject>& FWVersionObject::fields() {
    // Built on the first call and shared afterwards; a new version needs a member and an entry
    // here.
    static const FieldList<FWVersionObject> list{
        field<&FWVersionObject::pwsVersion>("pwsVersion"),
        field<&FWVersionObject::robotVersion>("robotVersion"),
        field<&FWVersionObject::sysVersion>("sysVersion"),
    };
    return list;
}

void FWVersionObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap FWVersionObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
