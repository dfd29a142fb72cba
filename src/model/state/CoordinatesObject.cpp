#include "model/state/CoordinatesObject.h"

namespace quellarion {

std::shared_ptr<CoordinatesObject> CoordinatesObject::fromDictionary(const ValueMap& dictionary) {
    return build<CoordinatesObject>(dictionary);
}

std::shared_ptr<CoordinatesObject> CoordinatesObject::fromArray(const ValueList& array) {
    return build<CoordinatesObject>(array);
}

void CoordinatesObject::readDictionary(const ValueMap& dictionary) {
    length = detail::readNumber(dictionary, "length");
    if (const ValueList* list = detail::readList(dictionary, "rtLocation")) {
        std::vector<Coordinate> points;
        points.reserve(list->size());
        for (const Value& item : *list) {
            const ValueMap* point = item.map();
            if (point == nullptr) {
                return;
            }
            points.emplace_back(*point);
        }
        rtLocation = std::move(points);
    }
}

ValueMap CoordinatesObject::toDict() const {
    return FieldTable().add("length", length).add("rtLocation", rtLocation).take();
}

}  // namespace quellarion
