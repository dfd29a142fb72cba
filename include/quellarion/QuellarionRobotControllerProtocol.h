#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quellarion/AppCommand.h"
#include "quellarion/QuellarionExport.h"
#include "quellarion/RobotConnection.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"

namespace quellarion {

// The host's delegate of the robot controller: what the kit tells the host
// about the connected robot. The controller holds it weakly (a released
// delegate hears nothing and keeps nothing alive); every call runs on the main
// queue, never inside the host's own call into the kit. Dictionaries "from text
// to optional value" are ValueMaps whose absent values are Null. A host
// overrides what it needs; the others do nothing.
class QUELLARION_EXPORT QuellarionRobotControllerProtocol {
  public:
    virtual ~QuellarionRobotControllerProtocol() = default;

    // The robot's and the power supply's live state changed.
    virtual void observeSystemState(const ValueMap& /*state*/) {}
    // The Bluetooth signal strength, after each reading of the 5 s poll.
    virtual void observeBLERssi(std::int64_t /*rssi*/) {}
    // A command was acknowledged or failed, with its data (if any) and status.
    virtual void observeCommandsAcknolage(AppCommand /*appCommnad*/,
                                          const std::optional<Value>& /*data*/,
                                          const StatusDictionary& /*status*/) {}
    // The signed-in user's details changed.
    virtual void userDetailsDidChange(const ValueMap& /*user*/,
                                      const StatusDictionary& /*status*/) {}
    // The internal parameters of the power supply or the robot arrived.
    virtual void robotInternalDataIsReady() {}
    // The transport in use: "ble" or "wifi".
    virtual void connectivityType(const std::string& /*type*/) {}
    // Cleaning history can be fetched.
    virtual void historyDataIsReadyToFetch() {}
    // The connection to the robot changed.
    virtual void connectionStatus(RobotConnectionStatus /*status*/) {}
    // The robot's features, or the power supply's, changed (also replayed when
    // the delegate is set).
    virtual void robotFeaturesDidChange(const ValueMap& /*robotFeatures*/,
                                        const StatusDictionary& /*status*/) {}
    virtual void pwsFeaturesDidChange(const ValueMap& /*pwsFeatures*/,
                                      const StatusDictionary& /*status*/) {}
};

}  // namespace quellarion
