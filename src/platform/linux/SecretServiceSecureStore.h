#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/SecureStore.h"

using GMainContext = struct _GMainContext;

namespace quellarion::platform {

// Whether the bus at `address` answers and the name "org.freedesktop.secrets"
// has an owner now (a service that would have to be started on demand does
// not count). Never waits longer than `bound`.
bool secretServiceAvailable(const std::string& address,
                            std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
// The same for the session bus named by DBUS_SESSION_BUS_ADDRESS (false when
// it is not set).
bool secretServiceAvailable(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));

// Items kept by the Secret Service (libsecret), one secret per item name in the
// default collection, with the kit's data directory as an attribute ("scope")
// so that two hosts of the kit on one account never read each other's items.
//
// The store talks to the service on the process's session bus (the one
// DBUS_SESSION_BUS_ADDRESS names; `busAddress` records the address it was
// chosen for) through libsecret's shared proxy, which it drops and opens anew
// after a call that failed (a service restarted since) and on destruction.
//
// Where the service cannot be used, the call fails; nothing is ever written
// to or read from another store instead:
// - every call is bounded (`bound`): one that does not finish in time (a
//   service that stopped answering, a prompt nobody answers) is cancelled and
//   fails;
// - an item of a locked collection reads as Unavailable at once (a read never
//   asks for an unlock); a write into a locked collection fails (libsecret
//   asks the service to unlock it first; where the desktop shows a prompt for
//   that, it is cancelled with the call at the bound);
// - a service that went away between calls fails the next call at once (the
//   bus answers that nobody owns the name), and the store works again as soon
//   as a service owns the name.
// The first failure after a success (or after creation) is logged once, with
// the reason the service gave; the first success after failures is logged too.
// Lines never carry an item's value.
//
// Thread-safe: calls are serialised and block the caller for at most `bound`.
class SecretServiceSecureStore final : public SecureStore {
  public:
    static constexpr std::chrono::milliseconds kCallBound{5000};
    using LogLine = std::function<void(const std::string&)>;

    SecretServiceSecureStore(std::string scope, std::string busAddress, LogLine logLine = {},
                             std::chrono::milliseconds bound = kCallBound);
    ~SecretServiceSecureStore() override;
    SecretServiceSecureStore(const SecretServiceSecureStore&) = delete;
    SecretServiceSecureStore& operator=(const SecretServiceSecureStore&) = delete;

    std::optional<Bytes> item(const std::string& name) const override;
    Lookup lookup(const std::string& name) const override;
    bool setItem(const std::string& name, const Bytes& value) override;
    bool removeItem(const std::string& name) override;

    const std::string& busAddress() const { return m_address; }

  private:
    void report(bool ok, const std::string& why) const;

    std::string m_scope;
    std::string m_address;
    LogLine m_logLine;
    std::chrono::milliseconds m_bound;
    mutable std::mutex m_mutex;
    mutable bool m_failing = false;  // guarded by m_mutex
    GMainContext* m_context;         // where libsecret's proxy queues its signals
};

}  // namespace quellarion::platform
