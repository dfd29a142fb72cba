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

/// The host's delegate of the robot controller: what the kit tells the host
/// about the connected robot.
///
/// The controller holds it weakly (QuellarionRobotController::setDelegate()):
/// a released delegate hears nothing and is kept alive by nothing. Every call
/// runs on the kit's main queue, never inside the host's own call into the
/// kit; a call that throws is caught and logged. Dictionaries "from text to
/// optional value" are ValueMaps whose absent values are Null. A host
/// overrides what it needs; the others do nothing.
///
/// Status dictionaries have one entry per result, from the status code as
/// text to its description ("1" to "StatusCode: 1 - Success").
class QUELLARION_EXPORT QuellarionRobotControllerProtocol {
  public:
    virtual ~QuellarionRobotControllerProtocol() = default;

    /// The robot's and the power supply's live state, after every status the
    /// robot reports. Follows connectivityType() with the transport it came
    /// over. Its keys:
    ///   "robotState", "pwsState"  text: the state names ("finished", "off", ...)
    ///   "pwsCloudStatus"          the power supply's cloud status
    ///   "cleaningMode"            map with one entry, the running mode's name to
    ///                             its cycle time in minutes (-1 when unknown);
    ///                             present once the mode is known
    ///   "cleaningCycle"           map: the running cycle, when known
    ///   "isBusy"                  bool: the robot is busy with a command
    ///   "nextCycle"               map: the next timed start, when one is set
    ///   "wifiRSSI"                the power supply's Wi-Fi signal strength
    ///   "cleaningModes"           map: each mode the robot offers to its cycle
    ///                             time in minutes (once the features are known)
    ///   "filterBagIndication"     text: the filter state, for robots with the
    ///                             filter feature
    virtual void observeSystemState(const ValueMap& /*state*/) {}
    /// The Bluetooth signal strength in dBm, after each reading of the 5 s poll.
    virtual void observeBLERssi(std::int64_t /*rssi*/) {}
    /// The robot answered a command (or a command failed): the command, its
    /// data when it carries some, and the status ("1" or the robot's error).
    /// Each such answer is acknowledged once. Over Bluetooth: the water
    /// temperature, start and stop, the filter reset, the cloud and Wi-Fi
    /// status questions, the Wi-Fi list, and every failure. Over the cloud: the
    /// water temperature (the power supply's answer on its dynamic topic) and
    /// the in-water settings (each shadow document that carries them). The
    /// kit's own temperature reads after a connection are acknowledged too.
    /// Other commands are answered otherwise: a cleaning mode, or a start or
    /// stop over the cloud, by observeSystemState(); a setting (delayed start,
    /// timers, lights, quick modes) by robotInternalDataIsReady() over
    /// Bluetooth and, over the cloud, in the internal data only.
    virtual void observeCommandsAcknolage(AppCommand /*appCommnad*/,
                                          const std::optional<Value>& /*data*/,
                                          const StatusDictionary& /*status*/) {}
    /// The signed-in user's details changed (also on sign-out: an empty
    /// dictionary with "-93"). The dictionary never holds a credential: no
    /// "token", "refresh_token", "mob_token" or "accessKey".
    virtual void userDetailsDidChange(const ValueMap& /*user*/,
                                      const StatusDictionary& /*status*/) {}
    /// The internal parameters of the power supply or of the robot arrived
    /// (QuellarionRobotController::getRobotInternalData() has them then).
    virtual void robotInternalDataIsReady() {}
    /// The transport in use: "ble" or "wifi".
    virtual void connectivityType(const std::string& /*type*/) {}
    /// Cleaning history can be fetched.
    virtual void historyDataIsReadyToFetch() {}
    /// The link to the robot changed: over Bluetooth connect or disconnect;
    /// over the cloud also cloudConnecting, connectionError and unknown.
    virtual void connectionStatus(RobotConnectionStatus /*status*/) {}
    /// The robot's features changed, with "1"; an empty dictionary with "-163"
    /// when there are none (after a disconnection, or before the server
    /// answered). Replayed when the delegate is set.
    virtual void robotFeaturesDidChange(const ValueMap& /*robotFeatures*/,
                                        const StatusDictionary& /*status*/) {}
    /// The power supply's capabilities changed, with "1". Replayed when the
    /// delegate is set, after the robot's features.
    virtual void pwsFeaturesDidChange(const ValueMap& /*pwsFeatures*/,
                                      const StatusDictionary& /*status*/) {}
};

}  // namespace quellarion
