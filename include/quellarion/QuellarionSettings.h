#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "quellarion/QuellarionExport.h"

namespace quellarion {

/// The environment that "QuellarionSDK-Info.plist" names ("Environment": "prod"
/// or "production", "dev" or "development", "test", compared without regard to
/// case). notSet before configure() and for any other text.
enum class AppConfigurationEnv { production, development, test, notSet };

/// Where one environment's services are.
struct QuellarionEnvironmentSettings {
    /// The REST server's host (and port, when not 443): the base URL is
    /// "https://" + restHost + "/api". Empty: the environment has no server.
    std::string restHost;
    ///@{
    /// The cloud link's MQTT endpoint (an https URL) and its region, read at
    /// each cloud connect; an empty endpoint means none is known.
    std::string cloudEndpoint;
    std::string cloudRegion;
    ///@}
};

/// Which host text the cloud link's request signature covers.
enum class QuellarionSigningHostForm {
    hostOnly,      // "host"
    hostWithPort,  // "host:443"
};

/// The kit's settings: one place for everything a host (or a test) may point
/// elsewhere. Every field starts at the kit's default, so a host changes only
/// what it needs:
///
///     quellarion::QuellarionSettings settings = quellarion::QuellarionApp::settings();
///     settings.test.restHost = "127.0.0.1:8443";
///     settings.caFile = "/path/to/ca.pem";
///     quellarion::QuellarionApp::setSettings(settings);
///     quellarion::QuellarionApp::configure();
///
/// Apply them before configure(): configure() fixes the REST base URL from the
/// REST host of the configured environment. The other fields are read when
/// they are used (the CA file and the timeout by each request sent afterwards).
struct QuellarionSettings {
    ///@{
    /// The services of each environment, with the kit's defaults.
    QuellarionEnvironmentSettings production{"api.quellarion.com", "", "eu-west-1"};
    QuellarionEnvironmentSettings development{"api-dev.quellarion.com", "", "us-east-2"};
    QuellarionEnvironmentSettings test{"api-test.quellarion.com", "", "eu-central-1"};
    ///@}
    /// The cloud link's region while no environment is configured.
    std::string notSetCloudRegion = "us-east-2";

    /// An extra certificate authority (a PEM file) that the kit trusts besides
    /// the system's store, e.g. a test server's. Empty: the system's store only.
    /// TLS verification itself is never turned off.
    std::string caFile;
    /// How long one REST request may take before it fails.
    std::chrono::milliseconds requestTimeout{35000};

    /// The host text the cloud link's presigned URL signs. The WebSocket
    /// handshake sends "Host: <host>:<port>" (":443" included), and the service
    /// checks the signature against the header it receives, so the default signs
    /// that form. Read at each connect.
    QuellarionSigningHostForm signingHostForm = QuellarionSigningHostForm::hostWithPort;
    ///@{
    /// The cloud link's MQTT session, read at each connect.
    ///
    /// cloudKeepAlive: after this long without traffic the link sends a ping;
    /// a broker that has answered nothing for about twice as long (a half-open
    /// link) is taken as gone, and the session reconnects as after a drop.
    /// 0 turns the check off (a dead link is then never noticed).
    ///
    /// cloudAcknowledgementTimeout: how long a command sent over the cloud
    /// waits for the broker's acknowledgement before its status callback
    /// hears -101 ("command via aws failed"); a late acknowledgement changes
    /// nothing. Subscriptions, unsubscriptions and the goodbye of a
    /// disconnection wait as long at most.
    ///
    /// cloudMaxMessageSize: an incoming message larger than this many bytes
    /// is dropped unread (with a log line) instead of parsed. The service's
    /// own bound on a message is 128 KB.
    std::chrono::seconds cloudKeepAlive{30};
    std::chrono::milliseconds cloudAcknowledgementTimeout{10000};
    std::size_t cloudMaxMessageSize = 512 * 1024;
    ///@}

    /// The cleaning-history service's endpoint (an https URL). Empty: the
    /// region's own endpoint ("https://dynamodb." + region + ".amazonaws.com").
    /// Read at each history query.
    std::string historyEndpoint;
    /// The cleaning-history table. Read at each history query.
    std::string historyTableName = "quellarion_iot_history";

    /// The host application's name as the kit's analytics records carry it.
    /// Empty: the "CFBundleName" of the host bundle's information dictionary.
    std::string appName;

    /// Whether a device must be on an encrypted (paired) Bluetooth link before
    /// it may subscribe to the phone's own characteristic, through which every
    /// command goes to the power supply. Off by default: the power supply
    /// subscribes without pairing, and a stack that enforces the requirement
    /// (bluetoothd on Linux) would refuse it, so that the connection fails.
    /// Read each time the phone's service is published, at each Bluetooth
    /// connection attempt.
    bool encryptedSubscriptions = false;

    ///@{
    /// Where the host's bundle lies (default: the directory of the executable)
    /// and where the kit keeps its data (default: $XDG_DATA_HOME/quellarion).
    /// Absent: left as they are.
    std::optional<std::string> bundleDirectory;
    std::optional<std::string> dataDirectory;
    ///@}

    ///@{
    /// The settings of env; nullptr for notSet.
    const QuellarionEnvironmentSettings* environment(AppConfigurationEnv env) const {
        switch (env) {
            case AppConfigurationEnv::production:
                return &production;
            case AppConfigurationEnv::development:
                return &development;
            case AppConfigurationEnv::test:
                return &test;
            case AppConfigurationEnv::notSet:
                break;
        }
        return nullptr;
    }
    QuellarionEnvironmentSettings* environment(AppConfigurationEnv env) {
        return const_cast<QuellarionEnvironmentSettings*>(
            static_cast<const QuellarionSettings&>(*this).environment(env));
    }
    ///@}
};

}  // namespace quellarion
