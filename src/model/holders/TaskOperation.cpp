/*
 * Renders one slot in two forms, a dictionary and a log line. Both read the same optional fields
 * but mark absence differently: Null in the dictionary, false or -1 in the text.
 */
#include "model/holders/TaskOperation.h"

namespace quellarion {

ValueMap TaskOperation::toDict() const {
    ValueMap dict;
    dict.set("date", date && date->value() ? Value(secondsSince1970(*date->value())) : Value());
    if (cleaningMode) {
        // A mode info without a mode object is still written, under "unknown", and a missing cycle
        // time as -1, so {"unknown": -1} stays distinct from the Null that stands for no cleaning
        // mode.
        const std::string key =
            cleaningMode->mode ? cleaningMode->mode->getModeEnumName() : "unknown";
        dict.set("cleaningMode",
                 Value(ValueMap{{key, Value(cleaningMode->cycleTime.value_or(-1))}}));
    } else {
        dict.set("cleaningMode", Value());
    }
    dict.set("isEnabled", isEnabled ? Value(*isEnabled) : Value());
    return dict;
}

std::string TaskOperation::toString() const {
    const std::string mode =
        cleaningMode && cleaningMode->mode ? cleaningMode->mode->getName() : std::string();
    return "isEnabled:" + std::string(isEnabled.value_or(false) ? "true" : "false") +
           " cleaningMode:" + mode + " day:" + std::to_string(day().value_or(-1)) +
           " hours:" + std::to_string(hours().value_or(-1)) +
           " minutes:" + std::to_string(minutes().value_or(-1)) + "  ";
}

}  // namespace quellarion
