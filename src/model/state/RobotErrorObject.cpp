/*
 * Ties seven error fields to their shadow keys through one table, used by readDictionary for input
 * and by toDict for output. Both factories leave construction to build.
 */
#include "model/state/RobotErrorObject.h"

namespace quellarion {

std::shared_ptr<RobotErrorObject> RobotErrorObject::fromDictionary(const ValueMap& dictionary) {
    return build<RobotErrorObject>(dictionary);
}

std::shared_ptr<RobotErrorObject> RobotErrorObject::fromArray(const ValueList& array) {
    return build<RobotErrorObject>(array);
}

const FieldList<RobotErrorObject>& RobotErrorObject::fields() {
    // The list stands apart from the one in PWSErrorObject, which has the same keys except
    // faultValue3; a key renamed in one is not renamed in the other.
    static const FieldList<RobotErrorObject> list{
        field<&RobotErrorObject::errorCode>("errorCode"),
        field<&RobotErrorObject::pcbHours>("pcbHours"),
        field<&RobotErrorObject::pcbMin>("pcbMin"),
        field<&RobotErrorObject::turnOnCount>("turnOnCount"),
        field<&RobotErrorObject::faultValue1>("faultValue1"),
        field<&RobotErrorObject::faultValue2>("faultValue2"),
        field<&RobotErrorObject::faultValue3>("faultValue3"),
    };
    return list;
}

void RobotErrorObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap RobotErrorObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
