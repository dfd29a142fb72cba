#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/AwsSigV4.h"

namespace quellarion::platform {

// Where a service client gets the credentials it signs with. A provider may
// hold fixed credentials or renew temporary ones once they have expired.
class AwsCredentialsProvider {
  public:
    // Either usable credentials or the reason there are none (a text without
    // any secret in it), never both.
    using Callback = std::function<void(std::optional<AwsCredentials>, std::string error)>;

    virtual ~AwsCredentialsProvider() = default;
    // Credentials valid now: expired ones are renewed first. The callback runs
    // exactly once, on the main queue, never inside the caller's stack.
    virtual void credentials(Callback callback) = 0;
    // A service refused the credentials as expired or unknown: the next call
    // of credentials() renews them (a provider that cannot renew ignores it).
    virtual void invalidate() {}
};

// Fixed credentials (the "basic session credentials" of a session): handed
// out as they are; nothing renews them.
class StaticCredentialsProvider final : public AwsCredentialsProvider {
  public:
    explicit StaticCredentialsProvider(AwsCredentials credentials)
        : m_credentials(std::move(credentials)) {}
    void credentials(Callback callback) override;

  private:
    AwsCredentials m_credentials;
};

// The service configuration of a cloud session: its region and the provider
// of its credentials. Shared by reference: two configurations are the same
// when they are the same object (a new session makes a new one).
struct AwsServiceConfiguration {
    std::string region;
    std::shared_ptr<AwsCredentialsProvider> credentialsProvider;
};

}  // namespace quellarion::platform
