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

void CycleTimeObject::readDictionary(const ValueMap& dictionary) {
    cycleTime = detail::readNumber(dictionary, "cycleTime");
    cleaningMode = detail::readNested<CleaningModeObject>(dictionary, "cleaningMode");
    cycleStartTime = detail::readNumber(dictionary, "cycleStartTime");
    cycleStartTimeUTC = detail::readNumber(dictionary, "cycleStartTimeUTC");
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
    if (!minutes || !start || !startUTC) {
        return;
    }
    const CleaningModeModel mode = CleaningModeModel::byText(*cleaningMode->mode);
    cleaningModeInfoModel =
        CleaningModeInfoModel(mode, *minutes == kUnsetCycleTime ? kDefaultCycleTime : *minutes);
    currentCycleInfoModel = CurrentCycleInfoModel(*minutes, start, startUTC);
}

ValueMap CycleTimeObject::toDict() const {
    return FieldTable()
        .add("cycleTime", cycleTime)
        .add("cleaningMode", cleaningMode)
        .add("cycleStartTime", cycleStartTime)
        .add("cycleStartTimeUTC", cycleStartTimeUTC)
        .take();
}

}  // namespace quellarion
