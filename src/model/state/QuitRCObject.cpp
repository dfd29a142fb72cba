#include "model/state/QuitRCObject.h"

namespace quellarion {

std::shared_ptr<QuitRCObject> QuitRCObject::fromDictionary(const ValueMap& dictionary) {
    return build<QuitRCObject>(dictionary);
}

std::shared_ptr<QuitRCObject> QuitRCObject::fromArray(const ValueList& array) {
    return build<QuitRCObject>(array);
}

void QuitRCObject::readDictionary(const ValueMap& dictionary) {
    rcMode = detail::readText(dictionary, "rcMode");
}

ValueMap QuitRCObject::toDict() const {
    return FieldTable().add("rcMode", rcMode).take();
}

}  // namespace quellarion
