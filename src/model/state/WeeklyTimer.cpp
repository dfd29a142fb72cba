#include "model/state/WeeklyTimer.h"

namespace quellarion {

std::shared_ptr<WeeklyTimer> WeeklyTimer::fromDictionary(const ValueMap& dictionary) {
    return build<WeeklyTimer>(dictionary);
}

std::shared_ptr<WeeklyTimer> WeeklyTimer::fromArray(const ValueList& array) {
    return build<WeeklyTimer>(array);
}

void WeeklyTimer::readDictionary(const ValueMap& dictionary) {
    frequency = detail::readNumber(dictionary, "frequency");
    status = detail::readText(dictionary, "status");
}

ValueMap WeeklyTimer::toDict() const {
    return FieldTable().add("frequency", frequency).add("status", status).take();
}

}  // namespace quellarion
