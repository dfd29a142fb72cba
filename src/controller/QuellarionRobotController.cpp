#include "controller/QuellarionRobotController.h"

namespace quellarion {

void QuellarionRobotController::updateRobotDetailsIfNeeded() {
    // Without a selected robot and a stored user there is nothing to refresh.
}

}  // namespace quellarion
