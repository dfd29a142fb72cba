/*
 * Converts a manual-drive step between command arguments, its two members and a dictionary. There
 * is no shared field list here, so the key names in readDictionary and toDict must be kept the
 * same by hand.
 */
#include "model/state/JoystickObject.h"

#include "model/enums/JoystickDirection.h"
#include "model/enums/SpeedLevel.h"

namespace quellarion {

std::shared_ptr<JoystickObject> JoystickObject::fromDictionary(const ValueMap& dictionary) {
    return build<JoystickObject>(dictionary);
}

std::shared_ptr<JoystickObject> JoystickObject::fromArray(const ValueList& array) {
    return build<JoystickObject>(array);
}

void JoystickObject::readDictionary(const ValueMap& dictionary) {
    direction = detail::readText(dictionary, "direction");
    speed = detail::readNumber(dictionary, "speed");
}

std::shared_ptr<JoystickObject> JoystickObject::toObject(
    const std::optional<CommandArguments>& from) {
    // Position matters: direction first, speed second. Both are checked before the object is made,
    // so a half-filled step is never returned.
    const auto* way = argumentAt<JoystickDirection>(from, 0);
    const auto* level = argumentAt<SpeedLevel>(from, 1);
    if (way == nullptr || level == nullptr) {
        return nullptr;
    }
    auto object = std::make_shared<JoystickObject>();
    object->direction = rawValue(*way);
    // The level's raw value is its speed in percent.
    object->speed = NumberValue(rawValue(*level));
    return object;
}

// With a level of 75 percent, the number written under "speed" is 75.
ValueMap JoystickObject::toDict() const {
    return FieldTable().add("direction", direction).add("speed", speed).take();
}

}  // namespace quellarion
