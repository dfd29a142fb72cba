#include "model/state/Time.h"

namespace quellarion {

std::shared_ptr<Time> Time::fromDictionary(const ValueMap& dictionary) {
    return build<Time>(dictionary);
}

std::shared_ptr<Time> Time::fromArray(const ValueList& array) {
    return build<Time>(array);
}

void Time::readDictionary(const ValueMap& dictionary) {
    hours = detail::readNumber(dictionary, "hours");
    minutes = detail::readNumber(dictionary, "minutes");
}

ValueMap Time::toDict() const {
    return FieldTable().add("hours", hours).add("minutes", minutes).take();
}

}  // namespace quellarion
