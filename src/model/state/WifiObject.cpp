#include "model/state/WifiObject.h"

namespace quellarion {

std::shared_ptr<WifiObject> WifiObject::fromDictionary(const ValueMap& dictionary) {
    return build<WifiObject>(dictionary);
}

std::shared_ptr<WifiObject> WifiObject::fromArray(const ValueList& array) {
    return build<WifiObject>(array);
}

void WifiObject::readDictionary(const ValueMap& dictionary) {
    netName = detail::readText(dictionary, "netName");
}

ValueMap WifiObject::toDict() const {
    return FieldTable().add("netName", netName).take();
}

}  // namespace quellarion
