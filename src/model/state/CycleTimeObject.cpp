/*
 * Decodes a running cycle into two models. The nested cleaning mode has been through its read step
 * only, since updateModel() is run on the outer object alone; its raw mode and cycleTime are
 * therefore used here, and its own currentCleaningMode stays empty. The outer cycleTime takes no
 * part in either model.
 */
#include "model/state/CycleTimeObject.h"

namespace quellarion {

namespace {

// The cycle time the robot publishes for "no cycle time of its own".
constexpr int kUnsetCycleTime = 255;

}  // namespace

std::shared_ptr<CycleTimeObject> CycleTimeObject::fromDictionary(const ValueMap& dictionary) {
    return build<CycleTimeObject>(dictionary);
}

std::shared_ptr<CycleTimeObject> CycleTimeObject::fromArray(const ValueList& array) {
    return build<CycleTimeObject>(array);
}

const FieldList<CycleTimeObject>& CycleTimeObject::fields() {
    static const FieldList<CycleTimeObject> list{
        field<&CycleTimeObject::cycleTime>("cycleTime"),
        field<&CycleTimeObject::cleaningMode>("cleaningMode"),
        field<&CycleTimeObject::cycleStartTime>("cycleStartTime"),
        field<&CycleTimeObject::cycleStartTimeUTC>("cycleStartTimeUTC"),
    };
    return list;
}

void CycleTimeObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void CycleTimeObject::updateModel() {
    if (!cleaningMode || !cleaningMode->mode || !cleaningMode->cycleTime || !cycleStartTime ||
        !cycleStartTimeUTC) {
        return;
    }
    const auto minutes = detail::minutesOf(*cleaningMode->cycleTime);
    // Start times that are no instant of the calendar (a huge number) make no models.
    const auto start = instantFromSecondsSince1970(cycleStartTime->doubleValue());
    const auto startUTC = instantFromSecondsSince1970(cycleStartTimeUTC->doubleValue());
    // Everything that can fail is checked before the first assignment, so the two models are set
    // together or both left as they were.
    if (!minutes || !start || !startUTC) {
        return;
    }
    const CleaningModeModel mode = CleaningModeModel::byText(*cleaningMode->mode);
    // A nested time of 255 gives this model the default 120, while currentCycleInfoModel below
    // gets the 255 itself; a time of 90 reaches both as 90.
    cleaningModeInfoModel =
        CleaningModeInfoModel(mode, *minutes == kUnsetCycleTime ? kDefaultCycleTime : *minutes);
    currentCycleInfoModel = CurrentCycleInfoModel(*minutes, start, startUTC);
}

ValueMap CycleTimeObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
