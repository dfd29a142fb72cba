#include "model/state/FeatureEnObject.h"

namespace quellarion {

namespace {

constexpr const char* kEnable = "enable";
constexpr const char* kDisable = "disable";

// One, zero, or nothing for a text that is neither "enable" nor "disable".
std::optional<Bit> flagOf(const std::optional<std::string>& status) {
    if (status == kEnable) {
        return Bit::one;
    }
    if (status == kDisable) {
        return Bit::zero;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<FeatureEnObject> FeatureEnObject::fromDictionary(const ValueMap& dictionary) {
    return build<FeatureEnObject>(dictionary);
}

std::shared_ptr<FeatureEnObject> FeatureEnObject::fromArray(const ValueList& array) {
    return build<FeatureEnObject>(array);
}

void FeatureEnObject::readDictionary(const ValueMap& dictionary) {
    weeklyTimer = detail::readNested<WeeklyTimer>(dictionary, "weeklyTimer");
    delay = detail::readText(dictionary, "delay");
    fbiLED = detail::readText(dictionary, "fbiLED");
    floor = detail::readText(dictionary, "floor");
    short_ = detail::readText(dictionary, "short");
    pickup = detail::readText(dictionary, "pickup");
}

void FeatureEnObject::updateModel() {
    std::vector<Bit> flags(8, Bit::zero);
    if (weeklyTimer && weeklyTimer->frequency) {
        const auto frequency = weeklyTimer->frequency->truncatedInteger();
        const auto value = flagOf(weeklyTimer->status);
        if (frequency && value && *frequency >= 1 && *frequency <= 8) {
            flags[static_cast<std::size_t>(*frequency - 1)] = *value;
        }
    }
    const std::pair<const std::optional<std::string>*, std::size_t> members[] = {
        {&delay, 3}, {&floor, 5}, {&short_, 6}, {&pickup, 7}};
    for (const auto& [member, index] : members) {
        if (auto value = flagOf(*member)) {
            flags[index] = *value;
        }
    }
    bits = std::move(flags);
}

std::shared_ptr<FeatureEnObject> FeatureEnObject::toObject(
    const std::optional<QuickModeFeatureModel>& from) {
    if (!from || !from->type || !from->isEnabled) {
        return nullptr;
    }
    const std::string status = *from->isEnabled ? kEnable : kDisable;
    auto object = std::make_shared<FeatureEnObject>();
    auto timer = [&](int frequency) {
        auto weekly = std::make_shared<WeeklyTimer>();
        weekly->frequency = NumberValue(frequency);
        weekly->status = status;
        return weekly;
    };
    switch (*from->type) {
        case QuickModeType::weeklyTimerOne:
            object->weeklyTimer = timer(1);
            break;
        case QuickModeType::weeklyTimerTwo:
            object->weeklyTimer = timer(2);
            break;
        case QuickModeType::weeklyTimerThree:
            object->weeklyTimer = timer(3);
            break;
        case QuickModeType::floorOnly:
            object->floor = status;
            break;
        case QuickModeType::fastMode:
            object->short_ = status;
            break;
        case QuickModeType::pickupMode:
            object->pickup = status;
            break;
        case QuickModeType::fbiIndicator:
            object->fbiLED = status;
            break;
        case QuickModeType::delay:
            object->delay = status;
            break;
    }
    return object;
}

ValueMap FeatureEnObject::toDict() const {
    return FieldTable()
        .add("weeklyTimer", weeklyTimer)
        .add("delay", delay)
        .add("fbiLED", fbiLED)
        .add("floor", floor)
        .add("short", short_)
        .add("pickup", pickup)
        .take();
}

}  // namespace quellarion
