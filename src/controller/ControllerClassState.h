#pragma once

#include <memory>
#include <optional>
#include <string>

#include "account/RobotServerModel.h"
#include "quellarion/RobotConnection.h"

namespace quellarion {

// The robot controller's class-level state, one per runtime (it exists
// without the controller's instance: the configure step and the transports
// read it before anyone made the controller). Main queue only.
struct ControllerClassState {
    // The runtime's state, made on first use.
    static ControllerClassState& current();

    // Cloud history can be fetched.
    bool historyDataReady = false;
    // The selected robot's details; loaded from the defaults store on first use.
    std::shared_ptr<RobotServerModel> selectedRobotServerModel;
    bool selectedRobotServerModelLoaded = false;
    // The selected robot's Bluetooth peripheral identifier.
    std::string selectedRobotUUID;
    // The link state last computed.
    RobotConnectionStatus connectionStatus = RobotConnectionStatus::unknown;
    // Read by the Wi-Fi provisioning check.
    bool cantConnectTOAWS = false;
    // Set by a one-time Wi-Fi provisioning command; consumed by the switch to the cloud.
    bool tryToSwitchWiFiNetwork = false;
    // The kit moved from Bluetooth to the cloud by itself.
    bool sdkMovedFromBleToWifi = false;
    // The cloud status burst went out for the current connected state.
    bool didSendOnDemandOnChange = false;
};

}  // namespace quellarion
