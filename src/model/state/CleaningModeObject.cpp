/*
 * Reads a mode text and a cycle time from a section and joins them into one decoded model. The
 * read step fills only the raw fields; updateModel() has to run after it and gets its minutes from
 * minutesOf().
 */
#include "model/state/CleaningModeObject.h"

#include <cmath>
#include <limits>

namespace quellarion {

namespace detail {

std::optional<int> minutesOf(const NumberValue& number) {
    const double d = number.doubleValue();
    // NaN is turned away first: NaN > 0 is false, so the sign test at the end would give the
    // lowest int.
    if (std::isnan(d)) {
        return std::nullopt;
    }
    constexpr std::int64_t kLow = std::numeric_limits<int>::min();
    constexpr std::int64_t kHigh = std::numeric_limits<int>::max();
    // Held to the limits before the cast: 3000000000 gives 2147483647.
    if (auto whole = number.truncatedInteger()) {
        return static_cast<int>(*whole < kLow ? kLow : (*whole > kHigh ? kHigh : *whole));
    }
    // Without a 64-bit integer part, the sign alone picks the limit.
    return static_cast<int>(d > 0 ? kHigh : kLow);
}

}  // namespace detail

std::shared_ptr<CleaningModeObject> CleaningModeObject::fromDictionary(const ValueMap& dictionary) {
    return build<CleaningModeObject>(dictionary);
}

std::shared_ptr<CleaningModeObject> CleaningModeObject::fromArray(const ValueList& array) {
    return build<CleaningModeObject>(array);
}

const FieldList<CleaningModeObject>& CleaningModeObject::fields() {
    static const FieldList<CleaningModeObject> list{
        field<&CleaningModeObject::mode>("mode"),
        field<&CleaningModeObject::cycleTime>("cycleTime"),
    };
    return list;
}

void CleaningModeObject::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void CleaningModeObject::updateModel() {
    // An early return leaves currentCleaningMode as it was, empty on a new object.
    if (!mode || !cycleTime) {
        return;
    }
    const auto minutes = detail::minutesOf(*cycleTime);
    if (!minutes) {
        return;
    }
    currentCleaningMode = CleaningModeInfoModel(CleaningModeModel::byText(*mode), *minutes);
}

ValueMap CleaningModeObject::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
