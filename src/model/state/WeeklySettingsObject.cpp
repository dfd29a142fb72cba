/*
 * Turns a weekly section into a WeeklyModel and back. Reading fills the members from the
 * dictionary, then a partial section takes what it lacks from the model cached in CloudLinkState;
 * updateModel() afterwards writes the complete days into weeklyData. Days are counted in three
 * ways that must not be mixed: section days from Sunday 0, RobotDate weekdays from Sunday 1, and
 * list positions that depend on the device's first weekday. The outgoing builders start from a
 * model and leave unset whatever their command does not carry.
 */
#include "model/state/WeeklySettingsObject.h"

#include <climits>

#include "model/holders/CleaningModeInfoModel.h"
#include "model/link/CloudLinkState.h"
#include "model/time/RobotDate.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// A section with more keys than this is taken as complete.
constexpr std::size_t kMaxKeysOfAPartialSection = 8;
// Hours and minutes of a slot without a date.
constexpr std::int64_t kNoTime = 255;

// Indexed by section day, so the order must match days(): readDictionary() pairs the two arrays by
// index.
const char* const kDayKeys[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                 "thursday", "friday", "saturday"};

int deviceFirstWeekday() {
    return platform::Runtime::current().layer<platform::DeviceCalendar>()->firstWeekday();
}

// A number read as an int; -1 (outside every hour and minute) when it has none.
int asInt(const NumberValue& number) {
    // The range test comes before the cast because the whole number may not fit an int.
    // RobotDate::make() later turns the -1 into 0, so an unreadable hour becomes midnight.
    auto whole = number.truncatedInteger();
    if (!whole || *whole < INT_MIN || *whole > INT_MAX) {
        return -1;
    }
    return static_cast<int>(*whole);
}

// Each part falls back to 255 on its own. Read back through updateDataFor(), 255 lies outside the
// hours and minutes RobotDate::make() accepts and counts as 0.
std::shared_ptr<Time> makeTime(std::optional<int> hours, std::optional<int> minutes) {
    auto time = std::make_shared<Time>();
    time->hours = NumberValue(std::int64_t{hours.value_or(kNoTime)});
    time->minutes = NumberValue(std::int64_t{minutes.value_or(kNoTime)});
    return time;
}

std::shared_ptr<CleaningModeObject> makeCleaningMode(CleaningModeModel mode) {
    auto object = std::make_shared<CleaningModeObject>();
    object->mode = mode.getAWSString();
    return object;
}

}  // namespace

// On a device that does not start on Sunday, Wednesday (3) goes to position 2 and Sunday (0) to
// position 6. updateDataFor() stores by this mapping and createWeeklyObject() inverts it, so a
// change here affects both.
std::size_t WeeklySettingsObject::position(DayModel day, int firstWeekday) {
    if (firstWeekday == 1) {
        return static_cast<std::size_t>(day);
    }
    return day == 0 ? 6 : static_cast<std::size_t>(day - 1);
}

// Returns pointers to the members themselves, so writing through an element sets the day field.
// They are valid only as long as this object lives.
std::array<std::shared_ptr<WeekDayObject>*, 7> WeeklySettingsObject::days() {
    return {&sunday, &monday, &tuesday, &wednesday, &thursday, &friday, &saturday};
}

std::array<const std::shared_ptr<WeekDayObject>*, 7> WeeklySettingsObject::days() const {
    return {&sunday, &monday, &tuesday, &wednesday, &thursday, &friday, &saturday};
}

// ---------------------------------------------------------------- incoming

std::shared_ptr<WeeklySettingsObject> WeeklySettingsObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<WeeklySettingsObject>(dictionary);
}

std::shared_ptr<WeeklySettingsObject> WeeklySettingsObject::fromArray(const ValueList& array) {
    return build<WeeklySettingsObject>(array);
}

// The members must be read before setWeeklyDays() runs: it tests triggeredBy and fills only those
// still empty.
void WeeklySettingsObject::readDictionary(const ValueMap& dictionary) {
    isInRepeatMode = detail::readNumber(dictionary, "isInRepeatMode");
    triggeredBy = detail::readNumber(dictionary, "triggeredBy");
    auto fields = days();
    for (std::size_t d = 0; d < fields.size(); ++d) {
        *fields[d] = detail::readNested<WeekDayObject>(dictionary, kDayKeys[d]);
    }
    setWeeklyDays(dictionary);
}

// Completes a section only if it has a whole triggeredBy from 0 to 3, at most eight keys and a
// cached model to draw on. The nine keys toDict() names, two settings and seven days, already
// exceed that limit. The count covers every key in the dictionary, not just the known ones.
void WeeklySettingsObject::setWeeklyDays(const ValueMap& dictionary) {
    if (!triggeredBy) {
        return;
    }
    auto frequency = triggeredBy->exactInteger();
    if (!frequency || *frequency < 0 || *frequency > 3) {
        return;
    }
    if (dictionary.size() > kMaxKeysOfAPartialSection) {
        return;
    }
    auto cached = CloudLinkState::current()->tempWeeklyModel();
    if (!cached) {
        return;
    }
    copyUnUpdatedSection(*createWeeklyObject(*cached));
}

std::shared_ptr<WeeklySettingsObject> WeeklySettingsObject::createWeeklyObject(
    const WeeklyModel& model) {
    auto object = std::make_shared<WeeklySettingsObject>();
    auto fields = object->days();
    if (model.operations) {
        // The cached model holds its slots in the device calendar's week order
        // (as updateModel() placed them), so each position maps back to the
        // day stored there.
        const int firstWeekday = deviceFirstWeekday();
        // Inverse of position(): with a Monday-first week dayAt[0] is 1 (Monday) and dayAt[6] is 0
        // (Sunday).
        std::array<DayModel, 7> dayAt{};
        for (DayModel d = 0; d < 7; ++d) {
            dayAt[position(d, firstWeekday)] = d;
        }
        const auto& slots = *model.operations;
        // The double bound ignores slots past the seventh and copes with a shorter list; days
        // without a slot stay null.
        for (std::size_t i = 0; i < slots.size() && i < dayAt.size(); ++i) {
            const auto& slot = slots[i];
            if (!slot) {
                continue;
            }
            auto day = std::make_shared<WeekDayObject>();
            if (slot->isEnabled) {
                day->isEnabled = NumberValue(*slot->isEnabled);
            }
            day->time = makeTime(slot->hours(), slot->minutes());
            if (slot->cleaningMode && slot->cleaningMode->mode) {
                day->cleaningMode = makeCleaningMode(*slot->cleaningMode->mode);
            }
            *fields[static_cast<std::size_t>(dayAt[i])] = std::move(day);
        }
    }
    if (model.isInRepeatMode) {
        object->isInRepeatMode = NumberValue(*model.isInRepeatMode);
    }
    if (model.triggeredBy) {
        object->triggeredBy = NumberValue(*model.triggeredBy);
    }
    return object;
}

// Received values win; only empty members are taken over. Day entries are copied as pointers, so
// both objects share them, and a day that arrived incomplete is kept as it is rather than merged
// field by field.
void WeeklySettingsObject::copyUnUpdatedSection(const WeeklySettingsObject& object) {
    if (!isInRepeatMode) {
        isInRepeatMode = object.isInRepeatMode;
    }
    if (!triggeredBy) {
        triggeredBy = object.triggeredBy;
    }
    auto mine = days();
    auto theirs = object.days();
    for (std::size_t d = 0; d < mine.size(); ++d) {
        if (!*mine[d]) {
            *mine[d] = *theirs[d];
        }
    }
}

// ---------------------------------------------------------------- model

WeeklyModel::Operations WeeklySettingsObject::createDefaultDaysArray() {
    // Seven separate slots, switched off and without a date, give each day a position before any
    // real data arrives.
    const CleaningModeInfoModel regular(CleaningModeModel::regular);
    WeeklyModel::Operations slots;
    for (int i = 0; i < 7; ++i) {
        slots.push_back(std::make_shared<TaskOperation>(regular, nullptr, false));
    }
    return slots;
}

void WeeklySettingsObject::updateDataFor(DayModel day, const WeekDayObject& from) {
    // An incomplete day leaves the slot already in weeklyData untouched.
    if (!from.isEnabled || !from.time || !from.time->hours || !from.time->minutes ||
        !from.cleaningMode || !from.cleaningMode->mode) {
        return;
    }
    const CleaningModeModel mode = CleaningModeModel::byText(*from.cleaningMode->mode);
    // Section days start at 0 and RobotDate weekdays at 1, hence the + 1: Sunday 0 becomes weekday
    // 1. The result is the slot's next occurrence, not a bare time of day.
    auto next = RobotDate::make(day + 1, asInt(*from.time->hours), asInt(*from.time->minutes));
    auto date = RobotDate::make(next->value());
    auto slot = std::make_shared<TaskOperation>(CleaningModeInfoModel(mode), date,
                                                from.isEnabled->boolValue());
    // The weekday travels with the slot because its list position depends on the device;
    // toObject() finds the day by dayIndex alone.
    slot->dayIndex = slot->day();
    weeklyData->updateOperation(position(day, deviceFirstWeekday()), std::move(slot));
}

void WeeklySettingsObject::updateModel() {
    // The model is created once and then updated in place, so days and settings missing from this
    // section keep their earlier values. It must exist before updateDataFor() writes to it.
    if (!weeklyData) {
        weeklyData = std::make_shared<WeeklyModel>(createDefaultDaysArray(), false, 0);
    }
    auto fields = days();
    for (DayModel d = 0; d < 7; ++d) {
        if (const auto& day = *fields[static_cast<std::size_t>(d)]) {
            updateDataFor(d, *day);
        }
    }
    if (isInRepeatMode) {
        weeklyData->isInRepeatMode = isInRepeatMode->boolValue();
    }
    if (triggeredBy) {
        if (auto frequency = triggeredBy->truncatedInteger();
            frequency && *frequency >= INT_MIN && *frequency <= INT_MAX) {
            weeklyData->triggeredBy = static_cast<int>(*frequency);
        }
    }
}

// ---------------------------------------------------------------- outgoing

std::shared_ptr<WeeklySettingsObject> WeeklySettingsObject::toObject(
    const std::shared_ptr<WeeklyModel>& from) {
    if (!from) {
        return nullptr;
    }
    auto object = std::make_shared<WeeklySettingsObject>();
    // Only the front slot is looked at. If it lacks a mode, flag or dayIndex, no day is set, but
    // the frequency below is still passed on.
    if (from->operations && !from->operations->empty()) {
        const auto& slot = from->operations->front();
        if (slot && slot->cleaningMode && slot->cleaningMode->mode && slot->isEnabled &&
            slot->dayIndex) {
            auto day = std::make_shared<WeekDayObject>();
            day->cleaningMode = makeCleaningMode(*slot->cleaningMode->mode);
            day->time = makeTime(slot->hours(), slot->minutes());
            day->isEnabled = NumberValue(*slot->isEnabled);
            const int index = *slot->dayIndex;
            // dayIndex counts from Sunday 1, the day fields from 0: 4 selects wednesday. Any index
            // outside 1 to 7 drops the day.
            if (index >= 1 && index <= 7) {
                *object->days()[static_cast<std::size_t>(index - 1)] = std::move(day);
            }
        }
    }
    if (from->triggeredBy) {
        object->triggeredBy = NumberValue(*from->triggeredBy);
    }
    return object;
}

std::shared_ptr<WeeklySettingsObject> WeeklySettingsObject::toRepeatObject(
    const std::shared_ptr<WeeklyModel>& from) {
    if (!from) {
        return nullptr;
    }
    auto object = std::make_shared<WeeklySettingsObject>();
    if (from->isInRepeatMode) {
        object->isInRepeatMode = NumberValue(*from->isInRepeatMode);
    }
    return object;
}

// weeklyData is not written; changes made to the model alone do not show up here.
ValueMap WeeklySettingsObject::toDict() const {
    return FieldTable()
        .add("isInRepeatMode", isInRepeatMode)
        .add("triggeredBy", triggeredBy)
        .add("sunday", sunday)
        .add("monday", monday)
        .add("tuesday", tuesday)
        .add("wednesday", wednesday)
        .add("thursday", thursday)
        .add("friday", friday)
        .add("saturday", saturday)
        .take();
}

}  // namespace quellarion
