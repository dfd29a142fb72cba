#pragma once

#include <string>

#include "foundation/AppConfiguration.h"

namespace quellarion::detail {

// The cloud link's settings, in one place until the public settings surface
// carries them. Read on the main queue at each use; set by the host (or a
// test) before connecting. One value per runtime.
struct CloudSettings {
    // The two-letter text from which the key of the encrypted motor-unit serial
    // is derived; the maker's server derives its decryption key from the same
    // text. Never logged.
    std::string serialKeyText = "QS";

    // The AWS region of each environment (production, development, test, not set).
    std::string region[4] = {"eu-west-1", "us-east-2", "eu-central-1", "us-east-2"};
    // The AWS IoT data endpoint host of each environment; empty: none configured.
    std::string iotEndpoint[4];
    // Whether the host string that the presigned URL signs ends in ":443". The
    // MQTT library's WebSocket handshake sends "Host: <host>:443", and the
    // service checks the signature against the Host header it received.
    bool signedHostWithPort = true;
    // An extra CA certificate file (PEM) for the broker's TLS, for tests; empty: none.
    std::string mqttCaFile;

    std::string regionFor(AppConfigurationEnv env) const;
    std::string iotEndpointFor(AppConfigurationEnv env) const;

    // The settings of the runtime in force.
    static CloudSettings current();
    static void set(CloudSettings settings);
};

}  // namespace quellarion::detail
