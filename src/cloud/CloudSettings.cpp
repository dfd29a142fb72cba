/*
 * Answers where and how the cloud link connects. Region, endpoint, host form and CA file are read
 * from the application's settings on each call, so a change there shows at the next use. The kit's
 * own values live in a store that belongs to the current runtime and are read and replaced as a
 * whole.
 */
#include "cloud/CloudSettings.h"

#include <mutex>

#include "platform/Crypto.h"
#include "platform/Runtime.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionSettings.h"

namespace quellarion::detail {

namespace {

struct CloudSettingsStore {
    // Guards value, which current() copies out and set() replaces under this lock; a caller
    // therefore holds a snapshot that later set() calls do not alter.
    std::mutex mutex;
    CloudSettings value;
};

CloudSettingsStore& store() {
    return *platform::Runtime::current().singleton<CloudSettingsStore>();
}

}  // namespace

std::string CloudSettings::regionFor(AppConfigurationEnv env) {
    const QuellarionSettings settings = QuellarionApp::settings();
    const auto* e = settings.environment(env);
    return e ? e->cloudRegion : settings.notSetCloudRegion;
}

std::string CloudSettings::iotEndpointFor(AppConfigurationEnv env) {
    const QuellarionSettings settings = QuellarionApp::settings();
    const auto* e = settings.environment(env);
    return e ? e->cloudEndpoint : std::string();
}

bool CloudSettings::signedHostWithPort() {
    return QuellarionApp::settings().signingHostForm == QuellarionSigningHostForm::hostWithPort;
}

std::string CloudSettings::caFile() {
    return QuellarionApp::settings().caFile;
}

std::string CloudSettings::iotAuthorityFor(AppConfigurationEnv env) {
    std::string endpoint = iotEndpointFor(env);
    for (const char* scheme : {"https://", "wss://"}) {
        if (endpoint.rfind(scheme, 0) == 0) {
            endpoint.erase(0, std::string(scheme).size());
            break;
        }
    }
    return endpoint.substr(0, endpoint.find('/'));
}

// With the port form on, "host" gives "host:443" and "host:8443" stays as it is; with it off, both
// give "host".
std::string CloudSettings::signedHostFor(const std::string& authority) {
    const auto colon = authority.find(':');
    const std::string host = authority.substr(0, colon);
    if (!signedHostWithPort()) {
        return host;
    }
    return host + ":" + (colon == std::string::npos ? "443" : authority.substr(colon + 1));
}

std::string CloudSettings::newClientIdentifier() {
    auto bytes = platform::Crypto::randomBytes(16).value_or(platform::Crypto::Bytes(16, 0));
    // The high four bits of byte 6 carry the UUID version, and the top two bits of byte 8 its
    // variant. For example, 0xB7 becomes 0x47 and 0xE5 becomes 0xA5.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 digit grouping of a UUID.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out += '-';
        }
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 0x0F];
    }
    return out;
}

CloudSettings CloudSettings::current() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return s.value;
}

void CloudSettings::set(CloudSettings settings) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.value = std::move(settings);
}

}  // namespace quellarion::detail
