/*
 * Reads and writes the weekly-timer entry through one shared field list, so the keys for both
 * directions are kept in a single place and a new member needs one more line there.
 */
#include "model/state/WeeklyTimer.h"

namespace quellarion {

std::shared_ptr<WeeklyTimer> WeeklyTimer::fromDictionary(const ValueMap& dictionary) {
    return build<WeeklyTimer>(dictionary);
}

std::shared_ptr<WeeklyTimer> WeeklyTimer::fromArray(const ValueList& array) {
    return build<WeeklyTimer>(array);
}

const FieldList<WeeklyTimer>& WeeklyTimer::fields() {
    // A function-local static: the list is built on first use and not again.
    static const FieldList<WeeklyTimer> list{
        field<&WeeklyTimer::frequency>("frequency"),
        field<&WeeklyTimer::status>("status"),
    };
    return list;
}

void WeeklyTimer::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap WeeklyTimer::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
