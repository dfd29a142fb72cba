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
class SecureStore {
  public:
    static std::shared_ptr<SecureStore> makeDefault(Runtime& rt);
    virtual ~SecureStore() = default;
    virtual std::optional<Bytes> item(const std::string& name) const = 0;
    virtual bool setItem(const std::string& name, const Bytes& value) = 0;
    virtual void removeItem(const std::string& name) = 0;
};

// In memory, for the simulated runtime.
class MemorySecureStore final : public SecureStore {
  public:
    std::optional<Bytes> item(const std::string& name) const override;
    bool setItem(const std::string& name, const Bytes& value) override;
    void removeItem(const std::string& name) override;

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
    void removeItem(const std::string& name) override;
    const std::string& path() const { return m_path; }

  private:
    struct Contents;
    bool write(const std::map<std::string, Bytes>& items) const;
    std::string m_path;
    LogLine m_logLine;
    mutable std::mutex m_mutex;
};

}  // namespace quellarion::platform
