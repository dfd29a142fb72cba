/*
 * Moves the three laser switches between a dictionary and optional numbers, using one key list for
 * both directions. It does not interpret the numbers; LaserObject turns them into booleans when it
 * builds its model.
 */
#include "model/state/LaserEnable.h"

namespace quellarion {

std::shared_ptr<LaserEnable> LaserEnable::fromDictionary(const ValueMap& dictionary) {
    return build<LaserEnable>(dictionary);
}

std::shared_ptr<LaserEnable> LaserEnable::fromArray(const ValueList& array) {
    return build<LaserEnable>(array);
}

const FieldList<LaserEnable>& LaserEnable::fields() {
    static const FieldList<LaserEnable> list{
        field<&LaserEnable::laser1>("laser1"),
        field<&LaserEnable::laser2>("laser2"),
        field<&LaserEnable::broadway>("broadway"),
    };
    // The list is created once and returned by reference to later callers.
    return list;
}

void LaserEnable::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap LaserEnable::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
