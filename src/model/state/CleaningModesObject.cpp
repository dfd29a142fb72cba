/*
 * Turns a section of cycle times per mode into a table of modes and whole minutes. Reading
 * replaces a default only where the section has a number, and toModel() converts the raw fields on
 * each call, so no decoded copy is stored that could go stale. With only "all" given as 90.7, the
 * table holds 90 for its first mode and the default 120 for the other ten.
 */
#include "model/state/CleaningModesObject.h"

#include "model/session/SessionReader.h"
#include "model/state/CleaningModeObject.h"

namespace quellarion {

std::shared_ptr<CleaningModesObject> CleaningModesObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<CleaningModesObject>(dictionary);
}

std::shared_ptr<CleaningModesObject> CleaningModesObject::fromArray(const ValueList& array) {
    return build<CleaningModesObject>(array);
}

// Built once, on the first call, and shared by all objects of the class. The member short_ ends in
// an underscore because short is a C++ keyword; its section key has none.
const FieldList<CleaningModesObject>& CleaningModesObject::fields() {
    static const FieldList<CleaningModesObject> list{
        field<&CleaningModesObject::all>("all"),
        field<&CleaningModesObject::short_>("short"),
        field<&CleaningModesObject::cove>("cove"),
        field<&CleaningModesObject::floor>("floor"),
        field<&CleaningModesObject::water>("water"),
        field<&CleaningModesObject::ultra>("ultra"),
        field<&CleaningModesObject::spot>("spot"),
        field<&CleaningModesObject::wall>("wall"),
        field<&CleaningModesObject::tictac>("tictac"),
        field<&CleaningModesObject::custom>("custom"),
        field<&CleaningModesObject::pickup>("pickup"),
    };
    return list;
}

void CleaningModesObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap CleaningModesObject::toDict() const {
    return fields().write(*this);
}

CleaningModeCycleTimes CleaningModesObject::toModel() const {
    // A value that gives no minutes at all (a NaN) counts as the default.
    const auto minutes = [](const NumberValue& n) {
        return detail::minutesOf(n).value_or(kDefaultCycleTime);
    };
    // Asked on each call, so the first entry's mode follows the session reader's answer at that
    // moment, not at the time the section was read.
    const bool smart = SessionReader::current()->isSmartRobot();
    return CleaningModeCycleTimes{
        {smart ? CleaningModeModel::allSurfaces : CleaningModeModel::regular, minutes(all)},
        {CleaningModeModel::short_, minutes(short_)},
        {CleaningModeModel::cove, minutes(cove)},
        {CleaningModeModel::floorOnly, minutes(floor)},
        {CleaningModeModel::waterLine, minutes(water)},
        {CleaningModeModel::ultraClean, minutes(ultra)},
        {CleaningModeModel::spot, minutes(spot)},
        {CleaningModeModel::wallOnly, minutes(wall)},
        {CleaningModeModel::ticTac, minutes(tictac)},
        {CleaningModeModel::custom, minutes(custom)},
        {CleaningModeModel::pickup, minutes(pickup)},
    };
}

}  // namespace quellarion
