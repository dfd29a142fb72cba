#include "model/state/WeekDayObject.h"

namespace quellarion {

std::shared_ptr<WeekDayObject> WeekDayObject::fromDictionary(const ValueMap& dictionary) {
    return build<WeekDayObject>(dictionary);
}

std::shared_ptr<WeekDayObject> WeekDayObject::fromArray(const ValueList& array) {
    return build<WeekDayObject>(array);
}

void WeekDayObject::readDictionary(const ValueMap& dictionary) {
    isEnabled = detail::readNumber(dictionary, "isEnabled");
    time = detail::readNested<Time>(dictionary, "time");
    cleaningMode = detail::readNested<CleaningModeObject>(dictionary, "cleaningMode");
}

ValueMap WeekDayObject::toDict() const {
    return FieldTable()
        .add("isEnabled", isEnabled)
        .add("time", time)
        .add("cleaningMode", cleaningMode)
        .take();
}

}  // namespace quellarion
