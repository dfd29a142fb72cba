/*
 * Tells a caller whether the cloud service configuration has changed since it was last handed out,
 * with a default that has none to give.
 */
#include "protocol/session/CloudHistoryConfiguration.h"

#include "platform/Runtime.h"

namespace quellarion {

namespace {

class NoCloudHistoryConfiguration final : public CloudHistoryConfiguration {
  public:
    Configuration globalConfiguration() const override { return nullptr; }
};

}  // namespace

std::shared_ptr<CloudHistoryConfiguration> CloudHistoryConfiguration::makeDefault(
    platform::Runtime&) {
    return std::make_shared<NoCloudHistoryConfiguration>();
}

std::shared_ptr<CloudHistoryConfiguration> CloudHistoryConfiguration::current() {
    return platform::Runtime::current().layer<CloudHistoryConfiguration>();
}

std::pair<CloudHistoryConfiguration::Configuration, bool>
CloudHistoryConfiguration::getAWSGlobalConfiguration() {
    Configuration c = globalConfiguration();
    if (!c) {
        return {nullptr, false};
    }
    // Identity is compared, not content. Holding the last object keeps it alive, so a new
    // session's object cannot reuse its address and pass for the old one.
    if (c == m_handedOut) {
        return {c, false};
    }
    m_handedOut = c;
    return {c, true};
}

}  // namespace quellarion
