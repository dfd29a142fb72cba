#include "model/state/ConnectionStatusObject.h"

namespace quellarion {

std::shared_ptr<ConnectionStatusObject> ConnectionStatusObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<ConnectionStatusObject>(dictionary);
}

std::shared_ptr<ConnectionStatusObject> ConnectionStatusObject::fromArray(const ValueList& array) {
    return build<ConnectionStatusObject>(array);
}

void ConnectionStatusObject::readDictionary(const ValueMap& dictionary) {
    connected = detail::readNumber(dictionary, "connected");
}

ValueMap ConnectionStatusObject::toDict() const {
    return FieldTable().add("connected", connected).take();
}

}  // namespace quellarion
