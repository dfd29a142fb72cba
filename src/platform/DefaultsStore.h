#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quellarion/Value.h"

namespace quellarion::platform {

class Runtime;

using Bytes = std::vector<std::uint8_t>;

// The key-value defaults store of the kit's persistent state. Values are texts,
// integers, Booleans, doubles, lists and maps (as quellarion::Value), or raw
// data. Inside a stored list or map, numbers read back as integers or doubles.
class DefaultsStore {
  public:
    // The layer of a new runtime: the Linux or the simulated implementation.
    static std::shared_ptr<DefaultsStore> makeDefault(Runtime& rt);

    virtual ~DefaultsStore() = default;

    virtual std::optional<Value> value(const std::string& key) const = 0;
    virtual std::optional<Bytes> data(const std::string& key) const = 0;
    virtual void set(const std::string& key, const Value& value) = 0;
    virtual void setData(const std::string& key, const Bytes& data) = 0;
    virtual void remove(const std::string& key) = 0;
    virtual bool contains(const std::string& key) const = 0;

    // Typed readers: absent when the key is missing or holds another kind.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<ValueList> list(const std::string& key) const;
    std::optional<ValueMap> map(const std::string& key) const;
};

class MemoryDefaultsStore final : public DefaultsStore {
  public:
    std::optional<Value> value(const std::string& key) const override;
    std::optional<Bytes> data(const std::string& key) const override;
    void set(const std::string& key, const Value& value) override;
    void setData(const std::string& key, const Bytes& data) override;
    void remove(const std::string& key) override;
    bool contains(const std::string& key) const override;

  private:
    mutable std::mutex m_mutex;
    std::map<std::string, Value> m_values;
    std::map<std::string, Bytes> m_data;
};

// One SQLite file (WAL, mode 0600). Every write is its own transaction and is
// on disk when set() returns. A file that is not a sound database is moved
// aside (to "<file>.corrupt-<seconds>") and a fresh one is started.
class SqliteDefaultsStore final : public DefaultsStore {
  public:
    using LogLine = std::function<void(const std::string&)>;
    // Opens (or creates) the store at path; logLine receives the one line written
    // when a damaged file is moved aside.
    static std::unique_ptr<SqliteDefaultsStore> open(const std::string& path, LogLine logLine = {});
    ~SqliteDefaultsStore() override;

    std::optional<Value> value(const std::string& key) const override;
    std::optional<Bytes> data(const std::string& key) const override;
    void set(const std::string& key, const Value& value) override;
    void setData(const std::string& key, const Bytes& data) override;
    void remove(const std::string& key) override;
    bool contains(const std::string& key) const override;

    const std::string& path() const { return m_path; }

  private:
    struct Impl;
    explicit SqliteDefaultsStore(std::unique_ptr<Impl> impl, std::string path);
    std::unique_ptr<Impl> m_impl;
    std::string m_path;
};

// Value <-> JSON text used for storage (and by tests).
std::string encodeStoredValue(const Value& value);
std::optional<Value> decodeStoredValue(const std::string& text);

}  // namespace quellarion::platform
