#pragma once

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// Gives the cleaning-mode and cycle keys of the shadow table their classes:
// "nextCycleInfo", "cycleInfo", "cleaningMode" and "cleaningModes".
void registerCleaningAndCycleObjects(AWSObjectRegistry& registry);

}  // namespace quellarion
