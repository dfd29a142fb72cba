#pragma once

#include <memory>

#include "protocol/session/CloudHistoryConfiguration.h"

namespace quellarion {

struct AwsServiceConfiguration;

namespace detail {

// The history reader's view of the cloud session in force: the cloud
// manager's session configuration (region and credentials) as the signing
// configuration of the history client, its credentials renewed from the
// maker's server once they have expired or been refused. One signing
// configuration per session configuration, so a new session (or renewed
// session credentials) gives a new one. Main queue only.
class CloudSessionHistoryConfiguration final : public CloudHistoryConfiguration {
  public:
    Configuration globalConfiguration() const override;

  private:
    mutable std::shared_ptr<const AwsServiceConfiguration> m_source;
    mutable Configuration m_configuration;
};

}  // namespace detail
}  // namespace quellarion
