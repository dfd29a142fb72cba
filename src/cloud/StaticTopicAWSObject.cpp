/*
 * Reads a device-shadow reply into an envelope of optional fields, from text or from an already
 * parsed dictionary. Text goes through the JSON parser first, then both routes share
 * fromDictionary(), so missing members end up absent instead of failing the whole reply.
 */
#include "cloud/StaticTopicAWSObject.h"

#include "foundation/vocabulary/JsonValue.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

namespace {

std::optional<Value> member(const ValueMap& dictionary, std::string_view key) {
    if (const Value* v = dictionary.find(key)) {
        return *v;
    }
    return std::nullopt;
}

}  // namespace

StateObject StateObject::fromDictionary(const ValueMap& dictionary) {
    return {member(dictionary, "desired"), member(dictionary, "reported"),
            member(dictionary, "delta")};
}

StaticTopicAWSObject StaticTopicAWSObject::fromStringJson(std::string_view stringJson) {
    const auto parsed = parseJsonValue(stringJson);
    if (!parsed || !parsed->map()) {
        return {};
    }
    return fromDictionary(*parsed->map());
}

StaticTopicAWSObject StaticTopicAWSObject::fromDictionary(const ValueMap& dictionary) {
    StaticTopicAWSObject out;
    // A "state" of another type leaves the field absent, whereas "metadata" is kept whatever its
    // type.
    if (const ValueMap* state = detail::readDictionary(dictionary, "state")) {
        out.state = StateObject::fromDictionary(*state);
    }
    out.metadata = member(dictionary, "metadata");
    out.version = detail::readNumber(dictionary, "version");
    out.timestamp = detail::readNumber(dictionary, "timestamp");
    return out;
}

}  // namespace quellarion
