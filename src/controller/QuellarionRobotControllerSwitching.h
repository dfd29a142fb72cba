#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "quellarion/QuellarionRobotController.h"
#include "quellarion/RobotConnection.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

// The controller's transport switching: the host's (and the one-time
// Bluetooth command's) switch between Bluetooth, the cloud and the automatic
// choice, and the in-session disconnection that closes one transport while the
// session's data is kept.
//
// Main queue only. Each completion runs exactly once, on the main queue, never
// inside the caller's stack:
// - a switch to Bluetooth completes when the Bluetooth connection failed, or
//   when the cloud session has been closed (or could not be, "-89", also when
//   it did not say so within kDisconnectBound);
// - a switch to the cloud leaves its completion with the Bluetooth response
//   manager, which completes it when the power supply's cloud status has moved
//   the kit (or not), fails it with "-88" when the power supply does not answer
//   in time or a newer switch replaces it, and when the link ends; a link that
//   ends before the query is handed over fails it here with "-88";
// - a request for the transport already in use fails with "-88" and leaves the
//   stored choice (and its manual mark) as it is.
class QuellarionRobotControllerSwitching {
  public:
    using SwitchCompletion = QuellarionRobotController::SwitchCompletion;

    // How long the cloud session may take to report that it closed.
    static constexpr std::chrono::seconds kDisconnectBound{15};

    static void switchConnectivity(RobotConnectivityType type, SwitchCompletion completion);
    static void inSessionDicsonnection(bool needToReset, SwitchCompletion completion);

  private:
    static void switchToBluetooth(SwitchCompletion completion);
    static void askForCloudStatus(SwitchCompletion completion);
};

}  // namespace quellarion
