#include "model/state/SystemData.h"

namespace quellarion {

std::shared_ptr<SystemData> SystemData::fromDictionary(const ValueMap& dictionary) {
    return build<SystemData>(dictionary);
}

std::shared_ptr<SystemData> SystemData::fromArray(const ValueList& array) {
    return build<SystemData>(array);
}

namespace {

// "content" only when it is a list of texts.
void readContent(SystemData& object, const ValueMap& dictionary, std::string_view key) {
    const ValueList* list = detail::readList(dictionary, key);
    if (list == nullptr) {
        return;
    }
    std::vector<std::string> texts;
    texts.reserve(list->size());
    for (const Value& item : *list) {
        const std::string* text = item.text();
        if (text == nullptr) {
            return;
        }
        texts.push_back(*text);
    }
    object.content = std::move(texts);
}

}  // namespace

const FieldList<SystemData>& SystemData::fields() {
    static const FieldList<SystemData> list{
        field<&SystemData::content>("content", &readContent),
        field<&SystemData::rTurnOnCount>("rTurnOnCount"),
    };
    return list;
}

void SystemData::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

std::shared_ptr<SystemData> SystemData::toObject(const std::optional<CommandArguments>& from) {
    const auto* fields = argumentAt<std::vector<std::string>>(from, 0);
    const auto count = argumentAt<std::int64_t>(from, 1);
    if (fields == nullptr || !count || *count < 0) {
        return nullptr;
    }
    auto object = SystemData::fromDictionary(ValueMap{});
    object->content = *fields;
    object->rTurnOnCount = *count;
    return object;
}

ValueMap SystemData::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
