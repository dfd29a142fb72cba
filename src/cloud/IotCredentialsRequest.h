#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cloud/AWSConnectionStatus.h"
#include "cloud/AWSDynamicCredentialsModel.h"
#include "foundation/QuellarionResponse.h"
#include "quellarion/Value.h"

namespace quellarion::detail {

// The IoT-token request of the cloud service manager: temporary AWS
// credentials for the signed-in user and one robot, from the maker's server,
// the robot's motor-unit serial encrypted (see SerialEncryption.h).
//
// The callback runs exactly once, on the main queue, never inside the caller's
// stack, with either a complete credentials record or a status (a failure):
//   no signed-in user                    -> noUserModel (no request is sent)
//   server status -20 (robot not related) -> quellarionAwsTokenError
//   any other failure, a reply without Data, or Data lacking the access key,
//   the secret key or the session token  -> quellarionServerError
// Nothing of the request or the reply (serial, key, credentials) is logged.
class IotCredentialsRequest {
  public:
    using Callback = std::function<void(std::shared_ptr<AWSDynamicCredentialsModel>,
                                        std::optional<AWSConnectionStatus>)>;

    // getConenctionDataFromServer(callback:), for the robot `selectedRobotMU`
    // (absent: "Sernum" goes empty and the server decides).
    static void getConenctionDataFromServer(const std::optional<std::string>& selectedRobotMU,
                                            Callback callback);

    // The reply table; public for tests.
    static void handleReply(const QuellarionResponse<ValueMap>& response, const Callback& callback);
};

}  // namespace quellarion::detail
