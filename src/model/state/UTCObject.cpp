#include "model/state/UTCObject.h"

namespace quellarion {

std::shared_ptr<UTCObject> UTCObject::fromDictionary(const ValueMap& dictionary) {
    return build<UTCObject>(dictionary);
}

std::shared_ptr<UTCObject> UTCObject::fromArray(const ValueList& array) {
    return build<UTCObject>(array);
}

void UTCObject::readDictionary(const ValueMap& dictionary) {
    epochTime = detail::readNumber(dictionary, "epochTime");
}

ValueMap UTCObject::toDict() const {
    return FieldTable().add("epochTime", epochTime).take();
}

}  // namespace quellarion
