/*
 * Converts the camera light object from and to document form through one static field table, which
 * serves both reading and writing.
 */
#include "cloud/CameraLedSettingsObject.h"

namespace quellarion {

std::shared_ptr<CameraLedSettingsObject> CameraLedSettingsObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<CameraLedSettingsObject>(dictionary);
}

std::shared_ptr<CameraLedSettingsObject> CameraLedSettingsObject::fromArray(
    const ValueList& array) {
    return build<CameraLedSettingsObject>(array);
}

const FieldList<CameraLedSettingsObject>& CameraLedSettingsObject::fields() {
    static const FieldList<CameraLedSettingsObject> list{
        field<&CameraLedSettingsObject::ledIntensity>("ledIntensity"),
        writtenField<&CameraLedSettingsObject::cameraLedSettings>("cameraLedSettings"),
    };
    return list;
}

void CameraLedSettingsObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void CameraLedSettingsObject::updateModel() {
    // A missing intensity leaves the earlier result in place, whereas one that yields no integer
    // empties it, because the optional is assigned as a whole.
    if (ledIntensity) {
        cameraLedSettings = ledIntensity->truncatedInteger();
    }
}

ValueMap CameraLedSettingsObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
