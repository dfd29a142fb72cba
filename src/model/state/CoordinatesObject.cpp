/*
 * Reads a track of points and its length from a section. The length uses the common number reader,
 * while the points have their own, which takes the list whole or not at all. The two are not
 * compared, so length may differ from the number of points.
 */
#include "model/state/CoordinatesObject.h"

namespace quellarion {

std::shared_ptr<CoordinatesObject> CoordinatesObject::fromDictionary(const ValueMap& dictionary) {
    return build<CoordinatesObject>(dictionary);
}

std::shared_ptr<CoordinatesObject> CoordinatesObject::fromArray(const ValueList& array) {
    return build<CoordinatesObject>(array);
}

namespace {

// "rtLocation" only when it is a list whose every element is a JSON object.
void readLocations(CoordinatesObject& object, const ValueMap& dictionary, std::string_view key) {
    const ValueList* list = detail::readList(dictionary, key);
    if (list == nullptr) {
        return;
    }
    // Gathered in a local list so that a bad element leaves rtLocation untouched: two objects and
    // a number give no track, while an empty list gives a present but empty one.
    std::vector<Coordinate> points;
    points.reserve(list->size());
    for (const Value& item : *list) {
        const ValueMap* point = item.map();
        if (point == nullptr) {
            return;
        }
        points.emplace_back(*point);
    }
    object.rtLocation = std::move(points);
}

}  // namespace

const FieldList<CoordinatesObject>& CoordinatesObject::fields() {
    static const FieldList<CoordinatesObject> list{
        field<&CoordinatesObject::length>("length"),
        field<&CoordinatesObject::rtLocation>("rtLocation", &readLocations),
    };
    return list;
}

void CoordinatesObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

ValueMap CoordinatesObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
