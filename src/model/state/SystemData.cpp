/*
 * Reads a list of texts and a count from a map, or builds the same pair from command arguments,
 * and writes both back through toDict. Reading is lenient and leaves out what does not fit, while
 * toObject refuses the whole request.
 */
#include "model/state/SystemData.h"

namespace quellarion {

std::shared_ptr<SystemData> SystemData::fromDictionary(const ValueMap& dictionary) {
    return build<SystemData>(dictionary);
}

std::shared_ptr<SystemData> SystemData::fromArray(const ValueList& array) {
    return build<SystemData>(array);
}

void SystemData::readDictionary(const ValueMap& dictionary) {
    if (const ValueList* list = detail::readList(dictionary, "content")) {
        // Texts are gathered aside so that content is all or nothing: ["a", 5] leaves it
        // untouched, while an empty list sets it to an empty vector.
        std::vector<std::string> texts;
        texts.reserve(list->size());
        bool allTexts = true;
        for (const Value& item : *list) {
            if (const std::string* text = item.text()) {
                texts.push_back(*text);
            } else {
                allTexts = false;
                break;
            }
        }
        if (allTexts) {
            content = std::move(texts);
        }
    }
    rTurnOnCount = detail::readInteger(dictionary, "rTurnOnCount");
}

std::shared_ptr<SystemData> SystemData::toObject(const std::optional<CommandArguments>& from) {
    const auto* fields = argumentAt<std::vector<std::string>>(from, 0);
    const auto count = argumentAt<std::int64_t>(from, 1);
    // The null and empty tests must precede *count. A count of 0 is accepted; -1 is refused.
    if (fields == nullptr || !count || *count < 0) {
        return nullptr;
    }
    auto object = std::make_shared<SystemData>();
    object->content = *fields;
    object->rTurnOnCount = *count;
    return object;
}

ValueMap SystemData::toDict() const {
    return FieldTable().add("content", content).add("rTurnOnCount", rTurnOnCount).take();
}

}  // namespace quellarion
