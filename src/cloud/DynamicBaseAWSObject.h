#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/state/NumberValue.h"
#include "quellarion/Value.h"

namespace quellarion {

// The envelope of a message on the robot's dynamic topic:
// {"type", "description", "musn", "rTurnOnCount", "saveData", "content"}.
struct DynamicBaseAWSObject {
    std::optional<std::string> type;         // "pwsResponse" or "iotResponse"
    std::optional<std::string> description;  // an AwsAPI::DynamicTopics raw value
    std::optional<std::string> musn;
    std::optional<NumberValue> rTurnOnCount;
    std::optional<NumberValue> saveData;
    // An empty object when the message decodes but "content" is missing or is
    // not an object; absent when the text does not decode.
    std::optional<ValueMap> content;

    // Text that is not JSON, or whose top level is not an object, gives the
    // envelope with every field absent.
    static DynamicBaseAWSObject fromStringJson(std::string_view stringJson);
};

}  // namespace quellarion
