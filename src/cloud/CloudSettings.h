#pragma once

#include <string>

#include "foundation/AppConfiguration.h"

namespace quellarion::detail {

// The cloud link's settings in one place. Endpoint, region, signed host form
// and CA file come from the host's QuellarionSettings; the serial's key text
// is the kit's own setting. Read at each use; set before connecting.
struct CloudSettings {
    // The two-letter text from which the key of the encrypted motor-unit serial
    // is derived; the maker's server derives its decryption key from the same
    // text. Never logged.
    std::string serialKeyText = "QS";

    // From QuellarionSettings, for the environment given.
    static std::string regionFor(AppConfigurationEnv env);
    static std::string iotEndpointFor(AppConfigurationEnv env);
    // Whether the host string that the presigned URL signs ends in ":443". The
    // MQTT library's WebSocket handshake sends "Host: <host>:443", so the
    // service sees the port.
    static bool signedHostWithPort();
    static std::string caFile();

    // The kit's own part, of the runtime in force.
    static CloudSettings current();
    static void set(CloudSettings settings);
};

}  // namespace quellarion::detail
