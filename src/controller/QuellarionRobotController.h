#pragma once

namespace quellarion {

// The public robot controller.
class QuellarionRobotController {
  public:
    // Refreshes the selected robot's details from the server. Class-level: it
    // does not create the controller's shared instance.
    static void updateRobotDetailsIfNeeded();
};

}  // namespace quellarion
