#include "model/state/LedObject.h"

#include <charconv>

namespace quellarion {

std::shared_ptr<LedObject> LedObject::fromDictionary(const ValueMap& dictionary) {
    return build<LedObject>(dictionary);
}

std::shared_ptr<LedObject> LedObject::fromArray(const ValueList& array) {
    return build<LedObject>(array);
}

void LedObject::readDictionary(const ValueMap& dictionary) {
    ledEnable = detail::readNumber(dictionary, "ledEnable");
    ledIntensity = detail::readNumber(dictionary, "ledIntensity");
    ledMode = detail::readNumber(dictionary, "ledMode");
}

void LedObject::updateModel() {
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
    auto object = std::make_shared<LedObject>();
    if (!from->intensity || !from->state) {
        return object;
    }
    const std::string number = from->getModeNumber();
    std::int64_t mode = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), mode);
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
        mode = 1;
    }
    object->ledMode = NumberValue(mode);
    object->ledIntensity = NumberValue(*from->intensity);
    object->ledEnable = NumberValue(*from->state);
    return object;
}

ValueMap LedObject::toDict() const {
    return FieldTable()
        .add("ledEnable", ledEnable)
        .add("ledIntensity", ledIntensity)
        .add("ledMode", ledMode)
        .take();
}

}  // namespace quellarion
