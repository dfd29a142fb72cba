#include "model/state/DelaySettingsObject.h"

#include <algorithm>
#include <chrono>
#include <climits>

#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/TaskOperation.h"
#include "model/time/RobotDate.h"

namespace quellarion {

namespace {

// The power supply reports the start rounded to the minute; a start up to this
// much beyond "now + delay" still belongs to the delay set now.
constexpr std::chrono::hours kStartTolerance{1};
// The longest delay length code that is taken at its value in hours.
constexpr std::int64_t kLongestDelayHours = 24;

// Hours 0-23 and minutes 0-59 as given; anything else (or no whole number) is 0.
int clamped(const NumberValue& number, int limit) {
    auto whole = number.truncatedInteger();
    if (!whole || *whole < 0 || *whole >= limit) {
        return 0;
    }
    return static_cast<int>(*whole);
}

}  // namespace

std::shared_ptr<DelaySettingsObject> DelaySettingsObject::fromDictionary(
    const ValueMap& dictionary) {
    return build<DelaySettingsObject>(dictionary);
}

std::shared_ptr<DelaySettingsObject> DelaySettingsObject::fromArray(const ValueList& array) {
    return build<DelaySettingsObject>(array);
}

const FieldList<DelaySettingsObject>& DelaySettingsObject::fields() {
    static const FieldList<DelaySettingsObject> list{
        field<&DelaySettingsObject::isEnabled>("isEnabled"),
        field<&DelaySettingsObject::triggeredBy>("triggeredBy"),
        field<&DelaySettingsObject::startTime>("startTime"),
        field<&DelaySettingsObject::cleaningMode>("cleaningMode"),
    };
    return list;
}

void DelaySettingsObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void DelaySettingsObject::updateModel() {
    if (!startTime || !startTime->hours || !startTime->minutes || !cleaningMode ||
        !cleaningMode->mode || !triggeredBy || !isEnabled) {
        return;
    }
    auto length = triggeredBy->truncatedInteger();
    if (!length || *length < INT_MIN || *length > INT_MAX) {
        return;
    }
    const CleaningModeModel mode = CleaningModeModel::byText(*cleaningMode->mode);
    const int hours = clamped(*startTime->hours, 24);
    const int minutes = clamped(*startTime->minutes, 60);

    // The section gives only the time of day of the start, in robot time. A
    // delay starts at most its length (1, 2 or 3 hours) after it was set, so the
    // start is the last time the robot's clock shows hours:minutes up to that
    // far ahead: later today, or after midnight when the delay crosses it, or
    // earlier today when the delayed cleaning has begun already.
    auto now = RobotDate::make();
    if (!now->value()) {
        return;
    }
    const auto delayHours =
        std::chrono::hours(std::clamp<std::int64_t>(*length, 0, kLongestDelayHours));
    const Instant latest = *now->value() + delayHours + kStartTolerance;
    const RobotCalendar& calendar = now->calendar();
    std::optional<Instant> start = calendar.dateBySetting(hours, minutes, 0, latest);
    if (start && *start > latest) {
        start = calendar.dateBySetting(hours, minutes, 0, latest - std::chrono::hours(24));
    }
    if (!start) {
        return;
    }
    auto slot = std::make_shared<TaskOperation>(CleaningModeInfoModel(mode),
                                                RobotDate::make(*start), isEnabled->boolValue());
    delayModel = DelayModel(std::move(slot), static_cast<int>(*length));
}

std::shared_ptr<DelaySettingsObject> DelaySettingsObject::toObject(
    const std::optional<DelayModel>& from) {
    if (!from) {
        return nullptr;
    }
    auto object = DelaySettingsObject::fromDictionary(ValueMap{});
    const auto& slot = from->operation;
    if (slot && slot->isEnabled) {
        object->isEnabled = NumberValue(*slot->isEnabled);
    }
    if (from->triggeredBy) {
        object->triggeredBy = NumberValue(*from->triggeredBy);
    }
    if (!slot) {
        return object;
    }
    auto hours = slot->hours();
    auto minutes = slot->minutes();
    if (hours && minutes) {
        object->startTime = Time::fromDictionary(ValueMap{});
        object->startTime->hours = NumberValue(*hours);
        object->startTime->minutes = NumberValue(*minutes);
    }
    if (slot->cleaningMode && slot->cleaningMode->mode &&
        *slot->cleaningMode->mode != CleaningModeModel::none) {
        object->cleaningMode = CleaningModeObject::fromDictionary(ValueMap{});
        object->cleaningMode->mode = slot->cleaningMode->mode->getAWSString();
        object->cleaningMode->cycleTime = NumberValue(slot->cleaningMode->cycleTime.value_or(0));
    }
    return object;
}

ValueMap DelaySettingsObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
