#pragma once

#include <memory>

#include "foundation/StatusCode.h"
#include "protocol/answers/ResponseData.h"
#include "protocol/commands/ApplicationCommand.h"

namespace quellarion {

class QuellarionDataProtocol;

// The one route from a transport to the robot controller and the host: the
// Bluetooth manager and the cloud manager hand every parsed answer here. By
// the answer's status and the kind of its data:
//   failure                 the host's observeCommandsAcknolage(command, none, status)
//   live state              the controller's systemChangeData
//   history holder          the controller's syncBLEHistoryDataToServer
//   internal parameters     the host's robotInternalDataIsReady, then the
//                           controller's NotifyHistoryDataIsReady while history
//                           is not ready
//   capabilities            the controller's pwsFeaturesSupport
//   no data                 the host's observeCommandsAcknolage(command, none, "1")
//   any other data          the controller's observeCommandsAcknolageWithData
// The controller (`dataDelegate`, held weakly) is skipped when it is gone;
// the host is told while its delegate lives, through the host-callback
// guard, so a throwing host never unwinds through the parsing that reported.
// Main queue only.
void routeTransportReport(const ApplicationCommand& appCpmmand, const ResponseData& data,
                          const StatusCode& status,
                          const std::weak_ptr<QuellarionDataProtocol>& dataDelegate);

}  // namespace quellarion
