#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/HostCallback.h"
#include "model/holders/BLEScannedRobotModel.h"
#include "quellarion/BLEScanDataDelegate.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

namespace platform {
class Runtime;
}

// What the robot scanner shares with the Bluetooth connection: the host's scan
// delegate (one slot for all scanners: the latest scanner's delegate hears
// every report), the latest non-empty list of robots found, from which a
// connection takes the chosen robot's model, the motor-unit switch, and the
// hand-over of the central when a connection attempt starts.
//
// A runtime layer (Runtime::layer<BLEScannerManagerLink>()). It keeps the
// delegate and the central hand-over; the list and the switch are those of
// the runtime's QuellarionBLEManager. Tests may install one with another
// switch. Main queue only.
class BLEScannerManagerLink {
  public:
    using ScannedList = std::vector<std::shared_ptr<BLEScannedRobotModel>>;
    // (the server switched, the model with its new details, status).
    using SwitchCompletion =
        std::function<void(bool success, std::shared_ptr<BLEScannedRobotModel> model,
                           std::optional<StatusDictionary> status)>;

    static std::shared_ptr<BLEScannerManagerLink> makeDefault(platform::Runtime& rt);
    // The link of the runtime in force.
    static std::shared_ptr<BLEScannerManagerLink> current();

    virtual ~BLEScannerManagerLink() = default;

    // The host's scan delegate, held weakly and reached only through its
    // guard (a report is dropped when it is gone or was never set).
    const detail::GuardedHost<BLEScanDataDelegate>& scanDataDelegate() const {
        return m_scanDataDelegate;
    }
    void setScanDataDelegate(std::weak_ptr<BLEScanDataDelegate> delegate) {
        m_scanDataDelegate = std::move(delegate);
    }

    // The scanner's latest non-empty list, kept by the connection manager.
    ScannedList peripheralScannedArray() const;
    void setPeripheralScannedArray(ScannedList list);

    // The scanner that scans now registers what to run when a connection
    // attempt takes the central from it (held until replaced).
    void setCentralTakenHandler(std::function<void()> handler) {
        m_centralTaken = std::move(handler);
    }
    // A connection attempt starts: the scanner stops listening to the central
    // and leaves the attempt's own scan running.
    void centralTakenByConnection() {
        if (m_centralTaken) {
            m_centralTaken();
        }
    }

    // Switches the robot to the motor unit on the server and reads its details
    // again (the connection manager's switch); the completion runs exactly
    // once, on the main queue.
    virtual void switchMUProccess(const std::string& robotSerial,
                                  const std::string& motorUnitSerial, SwitchCompletion completion);

  private:
    detail::GuardedHost<BLEScanDataDelegate> m_scanDataDelegate;
    std::function<void()> m_centralTaken;
};

}  // namespace quellarion
