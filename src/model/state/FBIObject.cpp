#include "model/state/FBIObject.h"

#include <limits>

namespace quellarion {

std::shared_ptr<FBIObject> FBIObject::fromDictionary(const ValueMap& dictionary) {
    return build<FBIObject>(dictionary);
}

std::shared_ptr<FBIObject> FBIObject::fromArray(const ValueList& array) {
    return build<FBIObject>(array);
}

void FBIObject::readDictionary(const ValueMap& dictionary) {
    state = detail::readNumber(dictionary, "state");
    resetFBI = detail::readBoolean(dictionary, "resetFBI").value_or(false);
}

void FBIObject::updateModel() {
    double fill = 0.0;
    if (state) {
        // The whole part of the reading; a value with no whole part (NaN, out of
        // range) is no fill level at all.
        auto whole = state->truncatedInteger();
        fill = whole ? static_cast<double>(*whole) : std::numeric_limits<double>::quiet_NaN();
    }
    currentFilterState = FilterState(fill);
}

ValueMap FBIObject::toDict() const {
    return FieldTable().add("state", state).add("resetFBI", resetFBI).take();
}

}  // namespace quellarion
