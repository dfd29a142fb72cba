#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/DefaultsStore.h"

namespace quellarion::platform {

class Runtime;

// The secure credential store (in place of the keychain): items of bytes by name.
// Linux: the Secret Service through libsecret when a session bus offers one,
// otherwise a file of mode 0600 in the kit's 0700 data directory. Never the
// defaults store. Simulated: in memory.
//
// The store is chosen once, when the runtime first asks for it; a store that
// fails later is never replaced by another one (a credential written to the
// file while the Secret Service is the chosen store would outlive the user's
// keyring and be found by no later run).
class SecureStore {
  public:
    // What a read found: the item, no item of that name, or nothing because the
    // store cannot be used now (a locked collection, a service that does not
    // answer or went away). Unavailable says nothing about whether the item
    // exists.
    struct Lookup {
        enum class State { Found, Missing, Unavailable };
        State state = State::Missing;
        Bytes value;
    };

    static std::shared_ptr<SecureStore> makeDefault(Runtime& rt);
    virtual ~SecureStore() = default;
    // The item, or none when it is missing or cannot be read.
    virtual std::optional<Bytes> item(const std::string& name) const = 0;
    // The item, telling a missing one from a store that cannot be read. By
    // default from item(): a store that can always be read need not override it.
    virtual Lookup lookup(const std::string& name) const;
    // False when the item could not be stored (any older one may remain).
    virtual bool setItem(const std::string& name, const Bytes& value) = 0;
    // True once no item of that name is left (also when there was none); false
    // when the store could not be changed (the item may remain).
    virtual bool removeItem(const std::string& name) = 0;
};

// In memory, for the simulated runtime.
class MemorySecureStore final : public SecureStore {
  public:
    std::optional<Bytes> item(const std::string& name) const override;
    bool setItem(const std::string& name, const Bytes& value) override;
    bool removeItem(const std::string& name) override;

  private:
    mutable std::mutex m_mutex;
    std::map<std::string, Bytes> m_items;
};

// One file of mode 0600, replaced as a whole on every change (written to a
// temporary file "<file>.XXXXXX", synced, then renamed over the old one), so a
// crash leaves either the old or the new file; temporary files that a killed
// process left behind (full copies of the items) are removed when the store
// opens. A file that cannot be read reads as holding no item; the next change
// moves it aside ("<file>.corrupt-<seconds>[-n]", with one log line) rather than
// overwrite it.
class FileSecureStore final : public SecureStore {
  public:
    using LogLine = std::function<void(const std::string&)>;
    explicit FileSecureStore(std::string path, LogLine logLine = {});
    std::optional<Bytes> item(const std::string& name) const override;
    bool setItem(const std::string& name, const Bytes& value) override;
    bool removeItem(const std::string& name) override;
    const std::string& path() const { return m_path; }

  private:
    struct Contents;
    bool write(const std::map<std::string, Bytes>& items) const;
    std::string m_path;
    LogLine m_logLine;
    mutable std::mutex m_mutex;
};

}  // namespace quellarion::platform
