#pragma once

#include <memory>

#include "account/RobotServerModel.h"
#include "model/enums/ConectivityType.h"

namespace quellarion {

namespace platform {
class Runtime;
}

// What the account layer, and the transports above it, need of the robot
// controller's account side, which sits above them:
// the controller implements this and installs itself with
// Runtime::setLayer<AccountControllerLink>(). The default answers for a kit
// without a controller: the network is as the reachability layer says, no robot
// is selected, and notifications go nowhere.
class AccountControllerLink {
  public:
    static std::shared_ptr<AccountControllerLink> makeDefault(platform::Runtime& rt);
    // The link in force in the current runtime.
    static std::shared_ptr<AccountControllerLink> current();

    virtual ~AccountControllerLink() = default;

    // Whether the network can be reached now (the account flows answer -100 otherwise).
    virtual bool isReachable();
    // The stored user changed (saved, replaced or signed out).
    virtual void notifyUserUpdate() {}
    // Forgets the selected robot (at sign-out).
    virtual void removeRobotDetails() {}
    // Stores the transport choice.
    virtual void setConectivityType(ConectivityType) {}
    // The server details of the robot selected through the Bluetooth scanner.
    virtual std::shared_ptr<RobotServerModel> selectedBLEScannedServerModel() { return nullptr; }
    // The selected robot's details as the controller holds them (loaded from
    // the defaults store on first use); the cloud link connects with them.
    virtual std::shared_ptr<RobotServerModel> selectedRobotServerModel() { return nullptr; }
    // The selected robot's details as stored, read afresh.
    virtual std::shared_ptr<RobotServerModel> getSelectedModelFromLocal() { return nullptr; }
};

}  // namespace quellarion
