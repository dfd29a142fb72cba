/*
 * Writes the next cycle as a dictionary whose single key is itself data.
 */
#include "model/holders/NextCycleInfoModel.h"

namespace quellarion {

ValueMap NextCycleInfoModel::toDict() const {
    const std::string key = cleaningMode ? cleaningMode->getModeEnumName() : "unknown";
    return ValueMap{{key, Value(nextCycleDuration.value_or(-1))}};
}

}  // namespace quellarion
