#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "model/enums/ConectivityType.h"
#include "model/features/PWSFeatureSupportModel.h"
#include "protocol/answers/ResponseData.h"
#include "quellarion/AppCommand.h"
#include "quellarion/RobotConnection.h"
#include "quellarion/StatusDictionary.h"

namespace quellarion {

class HistoryDataFromRobot;

// How the transports report into the robot controller. The Bluetooth manager
// and the cloud manager hold the controller as their `dataDelegate` (weakly:
// std::weak_ptr, locked at each report) and call it on the main queue. Data
// travels as ResponseData, std::monostate for none. The controller implements
// it; a transport never includes the controller.
//
// robotInternalParamsData(), observeBLERssi(), observeCommandsAcknolage() and
// conectivityChanged() are never called: a transport with such an event tells
// the host's delegate directly (ControllerLink::hostDelegate()).
class QuellarionDataProtocol {
  public:
    virtual ~QuellarionDataProtocol() = default;

    // The live state changed (data: the transport's SystemDataFromPWS holder).
    virtual void systemChangeData(const ResponseData& data) = 0;
    virtual void robotInternalParamsData() {}
    // The power supply's capabilities.
    virtual void pwsFeaturesSupport(const PWSFeatureSupportList& data) = 0;
    virtual void observeBLERssi(std::int64_t /*rssi*/) {}
    virtual void observeCommandsAcknolage(AppCommand /*appCommnad*/,
                                          const StatusDictionary& /*status*/) {}
    // A command acknowledged with data; the status dictionary of the result.
    virtual void observeCommandsAcknolageWithData(AppCommand appCommnad, const ResponseData& data,
                                                  const StatusDictionary& status) = 0;
    // The next block of the robot's cleaning history, to upload to the server.
    virtual void syncBLEHistoryDataToServer(const std::shared_ptr<HistoryDataFromRobot>& data) = 0;
    virtual void conectivityChanged(std::optional<ConectivityType> /*connectivity*/) {}
    // The transport's link to the robot changed.
    virtual void connectionStatusChange(RobotConnectionStatus status) = 0;

    // The controller's own: history can be fetched (sets its historyDataReady
    // and tells the host). The managers call it when the history is ready.
    virtual void NotifyHistoryDataIsReady() = 0;
};

}  // namespace quellarion
