/*
 * Translates between the laser section and LaserModel. On input, updateModel reads the nested
 * switches once they have been filled; on output, toObject builds the nested section and toDict
 * writes it.
 */
#include "model/state/LaserObject.h"

namespace quellarion {

namespace {

std::optional<bool> flag(const std::optional<NumberValue>& number) {
    // Absence is passed on, so an unknown switch is not mistaken for one that is off.
    if (!number) {
        return std::nullopt;
    }
    return number->boolValue();
}

}  // namespace

std::shared_ptr<LaserObject> LaserObject::fromDictionary(const ValueMap& dictionary) {
    return build<LaserObject>(dictionary);
}

std::shared_ptr<LaserObject> LaserObject::fromArray(const ValueList& array) {
    return build<LaserObject>(array);
}

const FieldList<LaserObject>& LaserObject::fields() {
    static const FieldList<LaserObject> list{
        field<&LaserObject::laserIntensity>("laserIntensity"),
        field<&LaserObject::laserEnable>("laserEnable"),
    };
    return list;
}

void LaserObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void LaserObject::updateModel() {
    // Without the nested section, currentLaserMode keeps whatever it held before.
    if (!laserEnable) {
        return;
    }
    currentLaserMode = LaserModel{flag(laserEnable->laser1), flag(laserEnable->laser2),
                                  flag(laserEnable->broadway)};
}

std::shared_ptr<LaserObject> LaserObject::toObject(const std::optional<LaserModel>& from) {
    if (!from) {
        return nullptr;
    }
    auto object = LaserObject::fromDictionary(ValueMap{});
    // All three switches or none: if one is missing, the returned section has no laserEnable, but
    // it is still an object and not null.
    if (from->laser1 && from->laser2 && from->broadway) {
        auto enable = LaserEnable::fromDictionary(ValueMap{});
        enable->laser1 = NumberValue(*from->laser1);
        enable->laser2 = NumberValue(*from->laser2);
        enable->broadway = NumberValue(*from->broadway);
        object->laserEnable = std::move(enable);
    }
    return object;
}

ValueMap LaserObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
