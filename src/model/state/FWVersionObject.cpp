#include "model/state/FWVersionObject.h"

namespace quellarion {

std::shared_ptr<FWVersionObject> FWVersionObject::fromDictionary(const ValueMap& dictionary) {
    return build<FWVersionObject>(dictionary);
}

std::shared_ptr<FWVersionObject> FWVersionObject::fromArray(const ValueList& array) {
    return build<FWVersionObject>(array);
}

void FWVersionObject::readDictionary(const ValueMap& dictionary) {
    pwsVersion = detail::readNested<PWSVersion>(dictionary, "pwsVersion");
    robotVersion = detail::readNested<RobotVersion>(dictionary, "robotVersion");
    sysVersion = detail::readInteger(dictionary, "sysVersion").value_or(0);
}

ValueMap FWVersionObject::toDict() const {
    return FieldTable()
        .add("pwsVersion", pwsVersion)
        .add("robotVersion", robotVersion)
        .add("sysVersion", sysVersion)
        .take();
}

}  // namespace quellarion
