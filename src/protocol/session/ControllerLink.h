#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/HostCallback.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"

namespace quellarion {

namespace platform {
class Runtime;
}

class QuellarionRobotControllerProtocol;

// What the transports (the Bluetooth link and the cloud link) call on the
// robot controller, which sits above them: connecting and the in-session
// disconnection of a transport switch, the session flags the controller keeps,
// and the host's delegate. The controller implements it and the kit's top
// layer installs it when the runtime is built; until then the default answers
// for a kit without a controller: no delegate, every flag false, and a
// connection or disconnection that fails at once.
//
// Main queue only (KIT_ASSERT_ON_MAIN_QUEUE in the implementations).
// Completions run exactly once, on the main queue, never inside the caller's
// stack.
class ControllerLink {
  public:
    // (success, status dictionary, the robot's dictionary on success).
    using ConnectCompletion =
        std::function<void(bool, std::optional<StatusDictionary>, std::optional<ValueMap>)>;
    // (success, status dictionary).
    using SwitchCompletion = std::function<void(bool, std::optional<StatusDictionary>)>;

    static std::shared_ptr<ControllerLink> makeDefault(platform::Runtime& rt);
    // The link of the runtime in force.
    static std::shared_ptr<ControllerLink> current();

    virtual ~ControllerLink() = default;

    // The controller's public connect, run by the automatic move to the cloud.
    virtual void connectToRobot(const std::optional<std::string>& selectedPeripheralStringUUID,
                                ConnectCompletion completion) = 0;
    // Disconnects the current transport inside a session (a transport switch):
    // with needToReset false the session's data is kept.
    virtual void inSessionDicsonnection(bool needToReset, SwitchCompletion completion) = 0;

    // While false, the end of a disconnection does not clear the session's data.
    virtual bool needToResetData() const = 0;
    virtual void setNeedToResetData(bool value) = 0;
    // The kit moved from Bluetooth to the cloud by itself in this session.
    virtual bool sdkMovedFromBleToWifi() const = 0;
    virtual void setSdkMovedFromBleToWifi(bool value) = 0;
    // History can be fetched.
    virtual bool historyDataReady() const = 0;
    virtual void setHistoryDataReady(bool value) = 0;

    // The host's delegate, reachable only through its guard: a report runs
    // while the delegate is alive (else it is dropped), and one that throws
    // goes no further than the guard.
    virtual detail::GuardedHost<QuellarionRobotControllerProtocol> hostDelegate() const = 0;
};

}  // namespace quellarion
