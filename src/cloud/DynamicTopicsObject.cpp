/*
 * Reads the robot's announced topic list from either of its two forms into values. updateModel()
 * then derives the path from that list, so it has to run after one of the read methods.
 */
#include "cloud/DynamicTopicsObject.h"

namespace quellarion {

std::shared_ptr<DynamicTopicsObject> DynamicTopicsObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<DynamicTopicsObject>(dictionary);
}

std::shared_ptr<DynamicTopicsObject> DynamicTopicsObject::fromArray(const ValueList& array) {
    return build<DynamicTopicsObject>(array);
}

void DynamicTopicsObject::readDictionary(const ValueMap& dictionary) {
    if (const ValueList* list = detail::readList(dictionary, "values")) {
        values = *list;
    }
}

void DynamicTopicsObject::readArray(const ValueList& array) {
    values = array;
}

void DynamicTopicsObject::updateModel() {
    // An absent or empty list, or a first element that is not a text, leaves the earlier path
    // standing. For example, ["a", "b"] gives "a".
    if (values && !values->empty()) {
        if (const std::string* first = values->front().text()) {
            dynamicTopicPath = *first;
        }
    }
}

ValueMap DynamicTopicsObject::toDict() const {
    ValueMap out;
    if (values) {
        out.set("values", Value(*values));
    }
    // Written even when empty, unlike "values", which is left out when no list was read.
    out.set("dynamicTopicPath", Value(dynamicTopicPath));
    return out;
}

}  // namespace quellarion
