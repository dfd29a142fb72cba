#include "cloud/CloudSettings.h"

#include <mutex>

#include "platform/Runtime.h"
#include "quellarion/QuellarionApp.h"
#include "quellarion/QuellarionSettings.h"

namespace quellarion::detail {

namespace {

struct CloudSettingsStore {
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
