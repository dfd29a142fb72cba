#pragma once

#include "foundation/StatusCode.h"
#include "protocol/answers/ResponseData.h"
#include "protocol/commands/ApplicationCommand.h"

namespace quellarion {

// How the Bluetooth response manager and the cloud service manager report
// parsed answers to their transport's manager, which implements this and is
// held weakly by the reporter. Called on the main queue.
class ResponseManagerProtocol {
  public:
    virtual ~ResponseManagerProtocol() = default;

    // One parsed answer or one failure, for the command it concerns, with its
    // data (std::monostate for none) and its status.
    virtual void observeDataResponse(const ApplicationCommand& appCpmmand, const ResponseData& data,
                                     const StatusCode& status) = 0;
    // The transport in use is to be reported again (it may have changed).
    virtual void connectivityChanged() = 0;
};

}  // namespace quellarion
