/*
 * Maps "hours" and "minutes" to and from two optional numbers through one shared table.
 */
#include "model/state/Time.h"

namespace quellarion {

std::shared_ptr<Time> Time::fromDictionary(const ValueMap& dictionary) {
    return build<Time>(dictionary);
}

std::shared_ptr<Time> Time::fromArray(const ValueList& array) {
    return build<Time>(array);
}

const FieldList<Time>& Time::fields() {
    // The table sets no range, and hours and minutes are separate entries, so one can be present
    // without the other.
    static const FieldList<Time> list{
        field<&Time::hours>("hours"),
        field<&Time::minutes>("minutes"),
    };
    return list;
}

void Time::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap Time::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
