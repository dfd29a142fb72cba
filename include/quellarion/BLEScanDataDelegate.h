#pragma once

#include <optional>
#include <vector>

#include "quellarion/QuellarionExport.h"
#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"

namespace quellarion {

/// The host's listener for a QuellarionBLEScanner.
///
/// Threading: every call arrives on the kit's main queue (the kit's own thread,
/// or the host's thread while it pumps the queue), never inside one of the
/// host's own calls into the kit. A call that throws is caught and logged.
///
/// The kit holds the delegate weakly: the host keeps its std::shared_ptr alive
/// for as long as it wants the calls; once that is gone, reports are dropped.
/// All scanners of a process share one delegate slot: creating a scanner makes
/// its delegate the one that hears every scanner's reports.
///
/// A robot dictionary describes one robot found:
///   "name"                  text: the advertised name
///   "rssi"                  integer: the signal strength in dBm when found
///   "robotDetails"          map: the robot's details from the maker's server,
///                           or an empty map for a new power supply
///   "peripheralStringUUID"  text: the power supply's identifier (UUID text);
///                           connect to the robot with it
///   "status"                map with one entry: "1" for a robot the server
///                           knows, "-15" for a new Bluetooth power supply,
///                           "-16" for a new cloud power supply, or the status
///                           the server refused the robot with
class QUELLARION_EXPORT BLEScanDataDelegate {
  public:
    virtual ~BLEScanDataDelegate() = default;

    /// The whole list of robots found in the current scan, in the order they
    /// were found; called again each time a robot is added.
    virtual void newDevicesFound(const std::vector<ValueMap>& data) { (void)data; }

    /// A status of the scanner, a one-entry dictionary:
    ///   "1"    Bluetooth is on (2 s after the scanner is created, and when it
    ///          turns on while the scanner listens)
    ///   "-100" no Internet connection (startScanning())
    ///   "-86"  Bluetooth is not ready; the text ends with the state number
    ///          (0 unknown, 1 resetting, 2 unsupported, 3 unauthorized,
    ///          4 powered off) (startScanning()); on Linux, for 2 and 3,
    ///          one system-log line says why (no system bus, no bluetoothd,
    ///          no adapter, refused by the bus policy)
    ///   "-79"  the 25 s scan time ended with robots listed
    ///   "-96"  the 25 s scan time ended with none listed
    ///   "-101" Bluetooth changed to a state other than powered on
    ///          ("central.state is .poweredOff" and the like)
    virtual void BLEStatus(const std::optional<StatusDictionary>& status) { (void)status; }
};

}  // namespace quellarion
