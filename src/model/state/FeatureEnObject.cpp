/*
 * Turns the quick-start section into eight flags, and one quick-mode choice back into a section.
 * Input goes through build and readDictionary into the text members, from which updateModel
 * derives bits. In the other direction toObject fills one member of an empty section, and toDict
 * writes it out under the same keys used for reading.
 */
#include "model/state/FeatureEnObject.h"

namespace quellarion {

namespace {

constexpr const char* kEnable = "enable";
constexpr const char* kDisable = "disable";

// One, zero, or nothing for a text that is neither "enable" nor "disable".
std::optional<Bit> flagOf(const std::optional<std::string>& status) {
    // An absent status compares unequal to both words, so it gives nothing, just like an unknown
    // text.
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

const FieldList<FeatureEnObject>& FeatureEnObject::fields() {
    static const FieldList<FeatureEnObject> list{
        field<&FeatureEnObject::weeklyTimer>("weeklyTimer"),
        field<&FeatureEnObject::delay>("delay"),
        field<&FeatureEnObject::fbiLED>("fbiLED"),
        field<&FeatureEnObject::floor>("floor"),
        field<&FeatureEnObject::short_>("short"),
        field<&FeatureEnObject::pickup>("pickup"),
    };
    return list;
}

void FeatureEnObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void FeatureEnObject::updateModel() {
    // Every flag starts at zero, so in bits a missing or unknown status looks the same as
    // "disable".
    std::vector<Bit> flags(8, Bit::zero);
    if (weeklyTimer && weeklyTimer->frequency) {
        const auto frequency = weeklyTimer->frequency->truncatedInteger();
        const auto value = flagOf(weeklyTimer->status);
        // Frequencies count from 1 and flags from 0: an enabled timer with frequency 3 sets index
        // 2. The range check keeps the index inside the eight flags.
        if (frequency && value && *frequency >= 1 && *frequency <= 8) {
            flags[static_cast<std::size_t>(*frequency - 1)] = *value;
        }
    }
    const std::pair<const std::optional<std::string>*, std::size_t> members[] = {
        {&delay, 3}, {&floor, 5}, {&short_, 6}, {&pickup, 7}};
    for (const auto& [member, index] : members) {
        // An unrecognised text leaves the flag as it stands instead of clearing it.
        if (auto value = flagOf(*member)) {
            flags[index] = *value;
        }
    }
    // The whole vector is replaced, so no flag from an earlier call survives.
    bits = std::move(flags);
}

std::shared_ptr<FeatureEnObject> FeatureEnObject::toObject(
    const std::optional<QuickModeFeatureModel>& from) {
    if (!from || !from->type || !from->isEnabled) {
        return nullptr;
    }
    const std::string status = *from->isEnabled ? kEnable : kDisable;
    // The constructor is private, so an empty dictionary is used to get a section with nothing
    // set.
    auto object = FeatureEnObject::fromDictionary(ValueMap{});
    auto timer = [&](int frequency) {
        // Frequency and status are set together because updateModel needs both to decode a timer.
        auto weekly = WeeklyTimer::fromDictionary(ValueMap{});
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
    return fields().write(*this);
}

}  // namespace quellarion
