/*
 * Holds the two in-water parameters and derives from the first whether the pre-hold time has to be
 * set. Outgoing requests come from make, received ones from the two factories that use build. The
 * flag starts false and make does not compute it, so updateModel must run before the flag is
 * relied on.
 */
#include "model/state/InWatModel.h"

namespace quellarion {

namespace {

constexpr std::int64_t kLowestPreholdToSet = 121;
constexpr std::int64_t kHighestPreholdToSet = 255;

}  // namespace

InWatModel::InWatModel()
    : preHoldTime(kDefaultPreholdTime), periodicInterval(kDefaultPeriodicInterval) {}

InWatModel::InWatModel(std::int64_t preHoldTime, std::int64_t periodicInterval)
    : preHoldTime(NumberValue(preHoldTime)), periodicInterval(NumberValue(periodicInterval)) {}

std::shared_ptr<InWatModel> InWatModel::make() {
    // The constructors are private, which rules out std::make_shared here.
    return std::shared_ptr<InWatModel>(new InWatModel());
}

std::shared_ptr<InWatModel> InWatModel::make(std::int64_t preHoldTime,
                                             std::int64_t periodicInterval) {
    return std::shared_ptr<InWatModel>(new InWatModel(preHoldTime, periodicInterval));
}

std::shared_ptr<InWatModel> InWatModel::fromDictionary(const ValueMap& dictionary) {
    return build<InWatModel>(dictionary);
}

std::shared_ptr<InWatModel> InWatModel::fromArray(const ValueList& array) {
    return build<InWatModel>(array);
}

const FieldList<InWatModel>& InWatModel::fields() {
    static const FieldList<InWatModel> list{
        field<&InWatModel::preHoldTime>("preHoldTime"),
        field<&InWatModel::periodicInterval>("periodicInterval"),
        writtenField<&InWatModel::needToSetPrehold>("needToSetPrehold"),
    };
    return list;
}

void InWatModel::readDictionary(const ValueMap& dictionary) {
    fields().read(*this, dictionary);
}

void InWatModel::readArray(const ValueList&) {
    // The default constructor has already filled in 60 and 20; without these resets, an array
    // would appear to have delivered those defaults.
    preHoldTime.reset();
    periodicInterval.reset();
}

void InWatModel::updateModel() {
    std::optional<std::int64_t> minutes;
    if (preHoldTime) {
        minutes = preHoldTime->truncatedInteger();
    }
    // Both ends count: 121 and 255 give true, 120 and 256 give false. The fraction is dropped
    // first, so 120.9 is false as well. A missing or unusable number also gives false, which
    // clears an earlier true.
    needToSetPrehold =
        minutes && *minutes >= kLowestPreholdToSet && *minutes <= kHighestPreholdToSet;
}

ValueMap InWatModel::toDict() const {
    return fields().write(*this);
}

}  // namespace quellarion
