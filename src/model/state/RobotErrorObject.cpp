#include "model/state/RobotErrorObject.h"

namespace quellarion {

std::shared_ptr<RobotErrorObject> RobotErrorObject::fromDictionary(const ValueMap& dictionary) {
    return build<RobotErrorObject>(dictionary);
}

std::shared_ptr<RobotErrorObject> RobotErrorObject::fromArray(const ValueList& array) {
    return build<RobotErrorObject>(array);
}

void RobotErrorObject::readDictionary(const ValueMap& dictionary) {
    errorCode = detail::readNumber(dictionary, "errorCode");
    pcbHours = detail::readNumber(dictionary, "pcbHours");
    pcbMin = detail::readNumber(dictionary, "pcbMin");
    turnOnCount = detail::readNumber(dictionary, "turnOnCount");
    faultValue1 = detail::readNumber(dictionary, "faultValue1");
    faultValue2 = detail::readNumber(dictionary, "faultValue2");
    faultValue3 = detail::readNumber(dictionary, "faultValue3");
}

ValueMap RobotErrorObject::toDict() const {
    return FieldTable()
        .add("errorCode", errorCode)
        .add("pcbHours", pcbHours)
        .add("pcbMin", pcbMin)
        .add("turnOnCount", turnOnCount)
        .add("faultValue1", faultValue1)
        .add("faultValue2", faultValue2)
        .add("faultValue3", faultValue3)
        .take();
}

}  // namespace quellarion
