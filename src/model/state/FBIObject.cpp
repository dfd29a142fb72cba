#include "model/state/FBIObject.h"

#include <limits>

namespace quellarion {

std::shared_ptr<FBIObject> FBIObject::fromDictionary(const ValueMap& dictionary) {
    return build<FBIObject>(dictionary);
}

std::shared_ptr<FBIObject> FBIObject::fromArray(const ValueList& array) {
    return build<FBIObject>(array);
}

const FieldList<FBIObject>& FBIObject::fields() {
    static const FieldList<FBIObject> list{
        field<&FBIObject::state>("state"),
        field<&FBIObject::resetFBI>("resetFBI"),
    };
    return list;
}

void FBIObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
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
    return fields().write(*this);
}

}  // namespace quellarion
