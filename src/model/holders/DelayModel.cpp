/*
 * Gives the delayed start its host form, its text form and its equality, looking into the shared
 * slot rather than comparing pointers.
 */
#include "model/holders/DelayModel.h"

namespace quellarion {

ValueMap DelayModel::toDict() const {
    ValueMap dict;
    dict.set("operation", operation ? Value(operation->toDict()) : Value());
    dict.set("triggeredBy", triggeredBy ? Value(*triggeredBy) : Value());
    return dict;
}

std::string DelayModel::toString() const {
    return "operation:" + (operation ? operation->toString() : std::string()) +
           " triggeredBy:" + std::to_string(triggeredBy.value_or(-1));
}

// Two absent slots are equal, and one absent slot makes the delays differ. The slots are
// dereferenced only after this is settled.
bool DelayModel::operator==(const DelayModel& other) const {
    if (triggeredBy != other.triggeredBy) {
        return false;
    }
    if (!operation || !other.operation) {
        return !operation && !other.operation;
    }
    // A slot without a date and a slot whose date holds no value both give nullopt, so their start
    // times count as equal.
    const auto start = [](const TaskOperation& slot) {
        return slot.date ? slot.date->value() : std::nullopt;
    };
    // A changed start time or mode is a change of the delay, not only its on/off flag.
    return operation->isEnabled == other.operation->isEnabled &&
           start(*operation) == start(*other.operation) &&
           operation->cleaningMode == other.operation->cleaningMode;
}

}  // namespace quellarion
