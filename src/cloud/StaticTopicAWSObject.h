#pragma once

#include <optional>
#include <string_view>

#include "model/state/NumberValue.h"
#include "quellarion/Value.h"

namespace quellarion {

// The "state" section of a shadow reply. Only `reported` is read by the
// parser; the other two are kept as they came.
struct StateObject {
    std::optional<Value> desired;
    std::optional<Value> reported;
    std::optional<Value> delta;

    static StateObject fromDictionary(const ValueMap& dictionary);
};

// The envelope of a device-shadow reply ("/get/accepted", "/update/accepted").
struct StaticTopicAWSObject {
    // Present only when "state" is a JSON object.
    std::optional<StateObject> state;
    std::optional<Value> metadata;
    std::optional<NumberValue> version;
    std::optional<NumberValue> timestamp;

    // Text that is not JSON, or whose top level is not an object, gives the
    // envelope with every field absent.
    static StaticTopicAWSObject fromStringJson(std::string_view stringJson);
    static StaticTopicAWSObject fromDictionary(const ValueMap& dictionary);
};

}  // namespace quellarion
