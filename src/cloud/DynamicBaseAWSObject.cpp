/*
 * Turns the text of a dynamic-topic message into its envelope, field by field, without rejecting a
 * message for a missing field.
 */
#include "cloud/DynamicBaseAWSObject.h"

#include "foundation/vocabulary/JsonValue.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

DynamicBaseAWSObject DynamicBaseAWSObject::fromStringJson(std::string_view stringJson) {
    const auto parsed = parseJsonValue(stringJson);
    if (!parsed || !parsed->map()) {
        return {};
    }
    // Borrows the map inside parsed, so parsed must outlive it; content is copied below because
    // the envelope outlives both.
    const ValueMap& d = *parsed->map();
    DynamicBaseAWSObject out;
    out.type = detail::readText(d, "type");
    out.description = detail::readText(d, "description");
    out.musn = detail::readText(d, "musn");
    out.rTurnOnCount = detail::readNumber(d, "rTurnOnCount");
    out.saveData = detail::readNumber(d, "saveData");
    const ValueMap* content = detail::readDictionary(d, "content");
    out.content = content ? *content : ValueMap();
    return out;
}

}  // namespace quellarion
