#include "model/state/NextCycleInfoObject.h"

namespace quellarion {

std::shared_ptr<NextCycleInfoObject> NextCycleInfoObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<NextCycleInfoObject>(dictionary);
}

std::shared_ptr<NextCycleInfoObject> NextCycleInfoObject::fromArray(const ValueList& array) {
    return build<NextCycleInfoObject>(array);
}

void NextCycleInfoObject::readDictionary(const ValueMap& dictionary) {
    cleaningMode = detail::readNested<CleaningModeObject>(dictionary, "cleaningMode");
    nextCycleDuration = detail::readNumber(dictionary, "nextCycleDuration");
}

void NextCycleInfoObject::updateModel() {
    NextCycleInfoModel model;
    if (cleaningMode && cleaningMode->mode) {
        model.cleaningMode = CleaningModeModel::byText(*cleaningMode->mode);
    }
    if (nextCycleDuration) {
        model.nextCycleDuration = nextCycleDuration->truncatedInteger();
    }
    nextCycleInfoModel = model;
}

ValueMap NextCycleInfoObject::toDict() const {
    return FieldTable()
        .add("cleaningMode", cleaningMode)
        .add("nextCycleDuration", nextCycleDuration)
        .take();
}

}  // namespace quellarion
