/*
 * Moves the version fields of three units between a map and the object through one key table. The
 * table is the sole link between key names and members, for reading and writing alike.
 */
#include "model/state/RobotVersion.h"

namespace quellarion {

std::shared_ptr<RobotVersion> RobotVersion::fromDictionary(const ValueMap& dictionary) {
    return build<RobotVersion>(dictionary);
}

std::shared_ptr<RobotVersion> RobotVersion::fromArray(const ValueList& array) {
    return build<RobotVersion>(array);
}

const FieldList<RobotVersion>& RobotVersion::fields() {
    // The static is initialised once, even if several threads make the first call together, and is
    // handed out as a const reference.
    static const FieldList<RobotVersion> list{
        field<&RobotVersion::muHwVersion>("muHwVersion"),
        field<&RobotVersion::muSwVersion>("muSwVersion"),
        field<&RobotVersion::mluSn>("mluSn"),
        field<&RobotVersion::mluSwVersion>("mluSwVersion"),
        field<&RobotVersion::ledHwVersion>("ledHwVersion"),
        field<&RobotVersion::ledSwVersion>("ledSwVersion"),
    };
    return list;
}

void RobotVersion::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap RobotVersion::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
