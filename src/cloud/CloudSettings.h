#pragma once

#include <chrono>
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
    // The topics a robot may announce as its dynamic topic begin with this
    // text, "{MU}" standing for its motor-unit serial; any other topic (and
    // any filter with "#" or "+") is refused.
    std::string dynamicTopicPrefix = "Quellarion/{MU}/";
    // How long a held cloud command waits for the robot's dynamic topic before
    // it fails as not sent.
    std::chrono::milliseconds pendingCommandTimeout{30000};

    // From QuellarionSettings, for the environment given.
    static std::string regionFor(AppConfigurationEnv env);
    static std::string iotEndpointFor(AppConfigurationEnv env);
    // Whether the host string that the presigned URL signs ends in ":443". The
    // MQTT library's WebSocket handshake sends "Host: <host>:443", so the
    // service sees the port.
    static bool signedHostWithPort();
    static std::string caFile();

    // The authority ("host" or "host:port") of the environment's endpoint
    // ("https://host[:port][/...]"); empty when none is set.
    static std::string iotAuthorityFor(AppConfigurationEnv env);
    // The host text a presigned URL to that authority signs: its host, with
    // its port (443 unless it names one) when signedHostWithPort().
    static std::string signedHostFor(const std::string& authority);
    // A new random (version 4) UUID in upper-case text: each connection's
    // client identifier.
    static std::string newClientIdentifier();

    // The kit's own part, of the runtime in force.
    static CloudSettings current();
    static void set(CloudSettings settings);
};

}  // namespace quellarion::detail
