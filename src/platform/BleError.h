#pragma once

#include <string>

namespace quellarion::platform {

// An error that the Bluetooth layer reports with a failed connection, a
// disconnection or a failed request. `description` is a debug text for log
// lines and status texts; it never carries data of the link.
struct BleError {
    enum class Code {
        unknown,
        connectionFailed,   // the device refused or did not complete the connection
        connectionLost,     // the device ended a link, or the link timed out
        poweredOff,         // the radio left the powered-on state
        notConnected,       // a request on a peripheral that is not connected
        invalidParameters,  // a request for a service or characteristic that is not there
    };
    Code code = Code::unknown;
    std::string description;

    bool operator==(const BleError&) const = default;
};

}  // namespace quellarion::platform
