#pragma once

#include <memory>
#include <utility>

#include "platform/AwsServiceConfiguration.h"

namespace quellarion {

namespace platform {
class Runtime;
}

// What the controller's history requests need of the cloud link: the service
// configuration (region and credentials) of the cloud session in force. The
// cloud manager implements it and installs itself as the runtime's layer; the
// default, for a kit without a cloud link, has none.
//
// Main queue only.
class CloudHistoryConfiguration {
  public:
    using Configuration = std::shared_ptr<const platform::AwsServiceConfiguration>;

    static std::shared_ptr<CloudHistoryConfiguration> makeDefault(platform::Runtime& rt);
    // The layer of the runtime in force.
    static std::shared_ptr<CloudHistoryConfiguration> current();

    virtual ~CloudHistoryConfiguration() = default;

    // The configuration of the session in force; none without one. A new
    // session (new credentials) gives a new object.
    virtual Configuration globalConfiguration() const = 0;

    // getAWSGlobalConfiguration(): the configuration in force and whether it
    // is another object than the one this call handed out before (none: (none,
    // false), and the one handed out is kept).
    std::pair<Configuration, bool> getAWSGlobalConfiguration();

  private:
    Configuration m_handedOut;
};

}  // namespace quellarion
