/*
 * Translates between the light section and LedModel. The mode is a number in the section but text
 * in the model, so updateModel turns it into text and toObject parses it back.
 */
#include "model/state/LedObject.h"

#include <charconv>

namespace quellarion {

std::shared_ptr<LedObject> LedObject::fromDictionary(const ValueMap& dictionary) {
    return build<LedObject>(dictionary);
}

std::shared_ptr<LedObject> LedObject::fromArray(const ValueList& array) {
    return build<LedObject>(array);
}

const FieldList<LedObject>& LedObject::fields() {
    static const FieldList<LedObject> list{
        field<&LedObject::ledEnable>("ledEnable"),
        field<&LedObject::ledIntensity>("ledIntensity"),
        field<&LedObject::ledMode>("ledMode"),
    };
    return list;
}

void LedObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void LedObject::updateModel() {
    // Mode and intensity are both required; if either is missing, an earlier currentLedMode stays
    // in place. The enable switch may be absent and is then passed on as unknown.
    if (!ledMode || !ledIntensity) {
        return;
    }
    // An intensity that is no whole number the robot can hold leaves the model unmade.
    auto intensity = ledIntensity->truncatedInteger();
    if (!intensity) {
        return;
    }
    std::optional<bool> state;
    if (ledEnable) {
        state = ledEnable->boolValue();
    }
    currentLedMode = LedModel(ledMode->text(), intensity, state);
}

std::shared_ptr<LedObject> LedObject::toObject(const std::optional<LedModel>& from) {
    if (!from) {
        return nullptr;
    }
    auto object = LedObject::fromDictionary(ValueMap{});
    // An incomplete model gives an empty section, whereas no model at all gives null.
    if (!from->intensity || !from->state) {
        return object;
    }
    const std::string number = from->getModeNumber();
    std::int64_t mode = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), mode);
    // The whole text must be a number, because from_chars stops quietly at the first other
    // character. "3" gives 3, while "3a", an empty text or an overflowing number falls back to
    // mode 1.
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
        mode = 1;
    }
    object->ledMode = NumberValue(mode);
    object->ledIntensity = NumberValue(*from->intensity);
    object->ledEnable = NumberValue(*from->state);
    return object;
}

ValueMap LedObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
