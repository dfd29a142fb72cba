#include "cloud/CloudSettings.h"

#include <mutex>

#include "platform/Runtime.h"

namespace quellarion::detail {

namespace {

struct CloudSettingsStore {
    std::mutex mutex;
    CloudSettings value;
};

CloudSettingsStore& store() {
    return *platform::Runtime::current().singleton<CloudSettingsStore>();
}

std::size_t indexOf(AppConfigurationEnv env) {
    switch (env) {
        case AppConfigurationEnv::production:
            return 0;
        case AppConfigurationEnv::development:
            return 1;
        case AppConfigurationEnv::test:
            return 2;
        case AppConfigurationEnv::notSet:
            break;
    }
    return 3;
}

}  // namespace

std::string CloudSettings::regionFor(AppConfigurationEnv env) const {
    return region[indexOf(env)];
}

std::string CloudSettings::iotEndpointFor(AppConfigurationEnv env) const {
    return iotEndpoint[indexOf(env)];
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
