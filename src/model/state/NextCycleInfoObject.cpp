/*
 * Decodes the next cycle's cleaning mode and duration into one model. The nested cleaning mode
 * must have been read before updateModel runs, since its text is looked up there.
 */
#include "model/state/NextCycleInfoObject.h"

namespace quellarion {

std::shared_ptr<NextCycleInfoObject> NextCycleInfoObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<NextCycleInfoObject>(dictionary);
}

std::shared_ptr<NextCycleInfoObject> NextCycleInfoObject::fromArray(const ValueList& array) {
    return build<NextCycleInfoObject>(array);
}

const FieldList<NextCycleInfoObject>& NextCycleInfoObject::fields() {
    static const FieldList<NextCycleInfoObject> list{
        field<&NextCycleInfoObject::cleaningMode>("cleaningMode"),
        field<&NextCycleInfoObject::nextCycleDuration>("nextCycleDuration"),
    };
    return list;
}

void NextCycleInfoObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void NextCycleInfoObject::updateModel() {
    NextCycleInfoModel model;
    // Both the nested section and its text may be missing; each is checked before use.
    if (cleaningMode && cleaningMode->mode) {
        model.cleaningMode = CleaningModeModel::byText(*cleaningMode->mode);
    }
    if (nextCycleDuration) {
        // A fraction is dropped: 90.5 becomes 90.
        model.nextCycleDuration = nextCycleDuration->truncatedInteger();
    }
    nextCycleInfoModel = model;
}

ValueMap NextCycleInfoObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
