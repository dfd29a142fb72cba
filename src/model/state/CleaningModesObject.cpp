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

void CleaningModesObject::readDictionary(const ValueMap& dictionary) {
    const auto read = [&](NumberValue& field, std::string_view key) {
        if (auto number = detail::readNumber(dictionary, key)) {
            field = *number;
        }
    };
    read(all, "all");
    read(short_, "short");
    read(cove, "cove");
    read(floor, "floor");
    read(water, "water");
    read(ultra, "ultra");
    read(spot, "spot");
    read(wall, "wall");
    read(tictac, "tictac");
    read(custom, "custom");
    read(pickup, "pickup");
}

ValueMap CleaningModesObject::toDict() const {
    return FieldTable()
        .add("all", all)
        .add("short", short_)
        .add("cove", cove)
        .add("floor", floor)
        .add("water", water)
        .add("ultra", ultra)
        .add("spot", spot)
        .add("wall", wall)
        .add("tictac", tictac)
        .add("custom", custom)
        .add("pickup", pickup)
        .take();
}

CleaningModeCycleTimes CleaningModesObject::toModel() const {
    // A value that gives no minutes at all (a NaN) counts as the default.
    const auto minutes = [](const NumberValue& n) {
        return detail::minutesOf(n).value_or(kDefaultCycleTime);
    };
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
