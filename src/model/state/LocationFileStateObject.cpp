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

void LocationFileStateObject::readDictionary(const ValueMap& dictionary) {
    isInPwsFlash = detail::readNumber(dictionary, "isInPwsFlash");
    is2dInIotS3 = detail::readNumber(dictionary, "is2dInIotS3");
    is3dInIotS3 = detail::readNumber(dictionary, "is3dInIotS3");
}

ValueMap LocationFileStateObject::toDict() const {
    return FieldTable()
        .add("isInPwsFlash", isInPwsFlash)
        .add("is2dInIotS3", is2dInIotS3)
        .add("is3dInIotS3", is3dInIotS3)
        .take();
}

}  // namespace quellarion
