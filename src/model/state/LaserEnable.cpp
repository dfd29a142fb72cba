#include "model/state/LaserEnable.h"

namespace quellarion {

std::shared_ptr<LaserEnable> LaserEnable::fromDictionary(const ValueMap& dictionary) {
    return build<LaserEnable>(dictionary);
}

std::shared_ptr<LaserEnable> LaserEnable::fromArray(const ValueList& array) {
    return build<LaserEnable>(array);
}

void LaserEnable::readDictionary(const ValueMap& dictionary) {
    laser1 = detail::readNumber(dictionary, "laser1");
    laser2 = detail::readNumber(dictionary, "laser2");
    broadway = detail::readNumber(dictionary, "broadway");
}

ValueMap LaserEnable::toDict() const {
    return FieldTable()
        .add("laser1", laser1)
        .add("laser2", laser2)
        .add("broadway", broadway)
        .take();
}

}  // namespace quellarion
