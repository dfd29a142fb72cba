/*
 * Copies, edits, prints and compares the weekly timer's slot list. Slots are shared pointers and a
 * copy duplicates only the list, so replacing a slot in a copy leaves the source model alone,
 * while a change inside a slot would show in both. Comparison goes through sameSlot, because the
 * == of TaskOperation looks at isEnabled alone. Null slots in the list are tolerated throughout.
 */
#include "model/holders/WeeklyModel.h"

namespace quellarion {

namespace {

std::optional<int> weekdayOf(const std::shared_ptr<TaskOperation>& slot) {
    return slot ? slot->day() : std::nullopt;
}

std::optional<Instant> dateOf(const std::shared_ptr<TaskOperation>& slot) {
    if (!slot || !slot->date) {
        return std::nullopt;
    }
    return slot->date->value();
}

// Absent without a cleaning mode, empty without a mode, else the localisation key.
std::optional<std::string> modeName(const std::shared_ptr<TaskOperation>& slot) {
    if (!slot || !slot->cleaningMode) {
        return std::nullopt;
    }
    return slot->cleaningMode->mode ? slot->cleaningMode->mode->getName() : std::string();
}

bool sameSlot(const std::shared_ptr<TaskOperation>& a, const std::shared_ptr<TaskOperation>& b) {
    const auto flag = [](const std::shared_ptr<TaskOperation>& s) {
        return s ? s->isEnabled : std::nullopt;
    };
    const bool bothDated = a && a->date && b && b->date;
    // A null slot counts as undated. This check is needed besides dateOf, which gives nothing both
    // for a missing date object and for one without a value; those two cases must not compare
    // equal.
    const bool bothUndated = !(a && a->date) && !(b && b->date);
    if (!bothDated && !bothUndated) {
        return false;
    }
    // Cycle time and dayIndex are left out: slots with the same flag, date and mode name are equal
    // even at 60 and 120 minutes.
    return flag(a) == flag(b) && dateOf(a) == dateOf(b) && modeName(a) == modeName(b);
}

}  // namespace

std::optional<QuickFeatureWeeklyTypes> quickFeatureWeeklyTypesFromRawValue(std::int64_t raw) {
    // The range is tested in 64 bits before the cast, since narrowing to the enum's int first
    // could turn 4294967297 into 1.
    if (raw >= 1 && raw <= 3) {
        return static_cast<QuickFeatureWeeklyTypes>(raw);
    }
    return std::nullopt;
}

std::shared_ptr<WeeklyModel> WeeklyModel::copy() const {
    auto copied = std::make_shared<WeeklyModel>();
    copied->operations = operations;
    // The defaults filled in here mean that a copy of a model with an absent flag or frequency
    // does not compare equal to its source.
    copied->isInRepeatMode = isInRepeatMode.value_or(false);
    copied->triggeredBy = triggeredBy.value_or(0);
    return copied;
}

void WeeklyModel::updateOperation(std::size_t inIndex, std::shared_ptr<TaskOperation> operation) {
    if (!operations || inIndex >= operations->size()) {
        return;
    }
    (*operations)[inIndex] = std::move(operation);
}

void WeeklyModel::updateOpetaion(std::shared_ptr<TaskOperation> operation) {
    if (!operation || !operations || operations->empty()) {
        return;
    }
    const std::optional<int> weekday = weekdayOf(operation);
    std::optional<std::size_t> match;
    // The loop runs to the end so that the last match wins: for slots on weekdays 2, 3, 2 and a
    // new slot on 2, index 2 is replaced and index 0 stays.
    for (std::size_t i = 0; i < operations->size(); ++i) {
        if (weekdayOf((*operations)[i]) == weekday) {
            match = i;
        }
    }
    if (match) {
        (*operations)[*match] = std::move(operation);
    }
}

ValueMap WeeklyModel::toDict() const {
    ValueMap dict;
    dict.set("repeatMode", isInRepeatMode ? Value(*isInRepeatMode) : Value());
    dict.set("frequency", triggeredBy ? Value(*triggeredBy) : Value());
    if (operations && !operations->empty()) {
        ValueList slots;
        // A null slot becomes a Null entry instead of being dropped, so positions in the output
        // match those in the list.
        for (const auto& slot : *operations) {
            slots.push_back(slot ? Value(slot->toDict()) : Value());
        }
        dict.set("operations", Value(std::move(slots)));
    }
    return dict;
}

std::string WeeklyModel::toString() const {
    std::string text =
        "isInRepeatMode:" + std::string(isInRepeatMode.value_or(false) ? "true" : "false") +
        " triggeredBy:" + std::to_string(triggeredBy.value_or(-1)) + "  operations:";
    if (operations) {
        for (const auto& slot : *operations) {
            // A null slot is printed as a default one, with false, an empty mode and -1 for each
            // number.
            text += slot ? slot->toString() : TaskOperation().toString();
        }
    }
    return text + " ";
}

bool WeeklyModel::isEqual(const WeeklyModel& model) const {
    if (isInRepeatMode != model.isInRepeatMode || triggeredBy != model.triggeredBy) {
        return false;
    }
    if (!operations) {
        return false;
    }
    const Operations empty;
    const Operations& theirs = model.operations ? *model.operations : empty;
    // Equal sizes are what make indexing both lists with one counter valid below.
    if (operations->size() != theirs.size()) {
        return false;
    }
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        if (!sameSlot((*operations)[i], theirs[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace quellarion
