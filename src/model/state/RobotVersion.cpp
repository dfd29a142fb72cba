#include "model/state/RobotVersion.h"

namespace quellarion {

std::shared_ptr<RobotVersion> RobotVersion::fromDictionary(const ValueMap& dictionary) {
    return build<RobotVersion>(dictionary);
}

std::shared_ptr<RobotVersion> RobotVersion::fromArray(const ValueList& array) {
    return build<RobotVersion>(array);
}

void RobotVersion::readDictionary(const ValueMap& dictionary) {
    muHwVersion = detail::readNumber(dictionary, "muHwVersion");
    muSwVersion = detail::readText(dictionary, "muSwVersion");
    mluSn = detail::readNumber(dictionary, "mluSn");
    mluSwVersion = detail::readText(dictionary, "mluSwVersion");
    ledHwVersion = detail::readNumber(dictionary, "ledHwVersion");
    ledSwVersion = detail::readText(dictionary, "ledSwVersion");
}

ValueMap RobotVersion::toDict() const {
    return FieldTable()
        .add("muHwVersion", muHwVersion)
        .add("muSwVersion", muSwVersion)
        .add("mluSn", mluSn)
        .add("mluSwVersion", mluSwVersion)
        .add("ledHwVersion", ledHwVersion)
        .add("ledSwVersion", ledSwVersion)
        .take();
}

}  // namespace quellarion
