/*
 * Builds the dictionary of a quick-start button, setting both keys even when a field is absent.
 */
#include "model/features/QuickModeFeatureModel.h"

namespace quellarion {

ValueMap QuickModeFeatureModel::toDict() const {
    ValueMap dict;
    dict.set("type", type ? Value(displayText(*type)) : Value());
    dict.set("isEnabled", isEnabled ? Value(*isEnabled) : Value());
    return dict;
}

}  // namespace quellarion
