#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "platform/SecureStore.h"

namespace quellarion::platform {

// Whether the session bus offers the Secret Service now: DBUS_SESSION_BUS_ADDRESS
// is set, the bus answers, and the name "org.freedesktop.secrets" has an owner
// (a service that would have to be started on demand does not count). Never
// waits longer than `bound`.
bool secretServiceAvailable(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

// Items kept by the Secret Service (libsecret), one secret per item name in the
// default collection, labelled with the kit's data directory so that two hosts
// of the kit on one account never read each other's items. Every call is
// bounded: one that does not finish in time (a locked collection waiting for a
// prompt, a stuck service) is cancelled and fails.
class SecretServiceSecureStore final : public SecureStore {
  public:
    static constexpr std::chrono::milliseconds kCallBound{5000};

    explicit SecretServiceSecureStore(std::string scope);
    std::optional<Bytes> item(const std::string& name) const override;
    bool setItem(const std::string& name, const Bytes& value) override;
    void removeItem(const std::string& name) override;

  private:
    std::string m_scope;
};

}  // namespace quellarion::platform
