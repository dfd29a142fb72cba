/*
 * Maps the single key "isEnabled" to and from its member. Both factories go through build, while
 * readDictionary and toDict share the table in fields(), so the key is spelled once for both
 * directions.
 */
#include "model/state/OnlineLocationEnabledObject.h"

namespace quellarion {

std::shared_ptr<OnlineLocationEnabledObject> OnlineLocationEnabledObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<OnlineLocationEnabledObject>(dictionary);
}

std::shared_ptr<OnlineLocationEnabledObject> OnlineLocationEnabledObject::fromArray(
    const ValueList& array) {
    return build<OnlineLocationEnabledObject>(array);
}

const FieldList<OnlineLocationEnabledObject>& OnlineLocationEnabledObject::fields() {
    // Built on the first call and reused afterwards, so it does not depend on the initialisation
    // order of other globals.
    static const FieldList<OnlineLocationEnabledObject> list{
        field<&OnlineLocationEnabledObject::isEnabled>("isEnabled"),
    };
    return list;
}

void OnlineLocationEnabledObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap OnlineLocationEnabledObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
