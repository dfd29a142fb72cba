#include "model/state/PWSErrorObject.h"

namespace quellarion {

std::shared_ptr<PWSErrorObject> PWSErrorObject::fromDictionary(const ValueMap& dictionary) {
    return build<PWSErrorObject>(dictionary);
}

std::shared_ptr<PWSErrorObject> PWSErrorObject::fromArray(const ValueList& array) {
    return build<PWSErrorObject>(array);
}

void PWSErrorObject::readDictionary(const ValueMap& dictionary) {
    errorCode = detail::readNumber(dictionary, "errorCode");
    pcbHours = detail::readNumber(dictionary, "pcbHours");
    pcbMin = detail::readNumber(dictionary, "pcbMin");
    turnOnCount = detail::readNumber(dictionary, "turnOnCount");
    faultValue1 = detail::readNumber(dictionary, "faultValue1");
    faultValue2 = detail::readNumber(dictionary, "faultValue2");
}

ValueMap PWSErrorObject::toDict() const {
    return FieldTable()
        .add("errorCode", errorCode)
        .add("pcbHours", pcbHours)
        .add("pcbMin", pcbMin)
        .add("turnOnCount", turnOnCount)
        .add("faultValue1", faultValue1)
        .add("faultValue2", faultValue2)
        .take();
}

}  // namespace quellarion
