#include "model/state/MapStateObject.h"

namespace quellarion {

std::shared_ptr<MapStateObject> MapStateObject::fromDictionary(const ValueMap& dictionary) {
    return build<MapStateObject>(dictionary);
}

std::shared_ptr<MapStateObject> MapStateObject::fromArray(const ValueList& array) {
    return build<MapStateObject>(array);
}

void MapStateObject::readDictionary(const ValueMap& dictionary) {
    isInPwsFlash = detail::readNumber(dictionary, "isInPwsFlash");
    is2dInIotS3 = detail::readNumber(dictionary, "is2dInIotS3");
    is3dInIotS3 = detail::readNumber(dictionary, "is3dInIotS3");
}

ValueMap MapStateObject::toDict() const {
    return FieldTable()
        .add("isInPwsFlash", isInPwsFlash)
        .add("is2dInIotS3", is2dInIotS3)
        .add("is3dInIotS3", is3dInIotS3)
        .take();
}

}  // namespace quellarion
