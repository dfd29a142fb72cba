#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/DefaultsStore.h"

namespace quellarion::platform {

class Runtime;

// The secure credential store (in place of the keychain): items of bytes by name.
// Linux: the Secret Service through libsecret when a session bus offers one,
// otherwise a file of mode 0600 in the kit's 0700 data directory. Never the
// defaults store. Simulated: in memory.
class SecureStore {
  public:
    static std::shared_ptr<SecureStore> makeDefault(Runtime& rt);
    virtual ~SecureStore() = default;
    virtual std::optional<Bytes> item(const std::string& name) const = 0;
    virtual bool setItem(const std::string& name, const Bytes& value) = 0;
    virtual void removeItem(const std::string& name) = 0;
};

}  // namespace quellarion::platform
