#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/DefaultsRecordTable.h"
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

    // A number that changes with every change made through this store (set,
    // setData, remove, stored or refused), and is never the same for two
    // stores of the process: a reader that keeps what it read, with the number
    // it read before, may use it again while the number stays the same.
    std::uint64_t changeVersion() const { return m_changeVersion.load(std::memory_order_acquire); }

    virtual std::optional<Value> value(const std::string& key) const = 0;
    virtual std::optional<Bytes> data(const std::string& key) const = 0;
    // Each change returns true once it is stored, false when the store refused
    // it (the previous value then stays).
    virtual bool set(const std::string& key, const Value& value) = 0;
    virtual bool setData(const std::string& key, const Bytes& data) = 0;
    virtual bool remove(const std::string& key) = 0;
    virtual bool contains(const std::string& key) const = 0;

    // The table `name` of this store's database (lower-case letters and "_"),
    // the same object on each call; null when the store keeps no tables.
    virtual std::shared_ptr<DefaultsRecordTable> recordTable(const std::string& name);

    // Typed readers: absent when the key is missing or holds another kind.
    std::optional<std::string> string(const std::string& key) const;
    std::optional<std::int64_t> integer(const std::string& key) const;
    std::optional<bool> boolean(const std::string& key) const;
    std::optional<ValueList> list(const std::string& key) const;
    std::optional<ValueMap> map(const std::string& key) const;

  protected:
    DefaultsStore() : m_changeVersion(nextChangeVersion()) {}
    // Each change calls it once the change is visible to readers.
    void noteChange() { m_changeVersion.store(nextChangeVersion(), std::memory_order_release); }

  private:
    static std::uint64_t nextChangeVersion();
    std::atomic<std::uint64_t> m_changeVersion;
};

// The values of one run, in memory. It keeps no tables unless asked to
// (Tables::inMemory, for a kit without a writable data directory): without
// them, what would go to a table is kept under a key like any value.
class MemoryDefaultsStore final : public DefaultsStore {
  public:
    enum class Tables { none, inMemory };
    explicit MemoryDefaultsStore(Tables tables = Tables::none);

    std::optional<Value> value(const std::string& key) const override;
    std::optional<Bytes> data(const std::string& key) const override;
    bool set(const std::string& key, const Value& value) override;
    bool setData(const std::string& key, const Bytes& data) override;
    bool remove(const std::string& key) override;
    bool contains(const std::string& key) const override;
    std::shared_ptr<DefaultsRecordTable> recordTable(const std::string& name) override;

  private:
    struct State;
    class Table;
    Tables m_tables;
    std::shared_ptr<State> m_state;
    std::mutex m_tableMutex;
    std::map<std::string, std::shared_ptr<Table>> m_tableByName;
};

// One SQLite file (WAL, mode 0600). Every write is its own transaction and is
// on disk when set() returns true. A new file is set up without a sync per
// step and synced on a thread of its own, which the first change waits for,
// so opening the store costs its caller no sync. A write waits at most kBusyWait for another
// connection that holds the database; one that fails is reported (false) and
// logged by key, never by value. A file that is not a sound database of this
// store (damaged, empty, or holding a table of another shape) is moved aside
// (to "<file>.corrupt-<seconds>[-n]") with one log line and a fresh one is
// started. Deleted entries are overwritten and the write-ahead log is emptied
// after a removal, so a removed value is not left readable in the files.
//
// Its tables (recordTable()) are kept in files of their own beside it
// ("<file>-<name>", see FileRecordTable): a commit to one appends its own
// bytes, never holds up the keyed values, and is not synced by itself.
class SqliteDefaultsStore final : public DefaultsStore {
  public:
    static constexpr int kBusyWaitMillis = 2000;
    using LogLine = std::function<void(const std::string&)>;
    // Opens (or creates) the store at path; logLine receives the line written
    // when a damaged file is moved aside and the line of each failed write.
    static std::unique_ptr<SqliteDefaultsStore> open(const std::string& path, LogLine logLine = {});
    ~SqliteDefaultsStore() override;

    std::optional<Value> value(const std::string& key) const override;
    std::optional<Bytes> data(const std::string& key) const override;
    bool set(const std::string& key, const Value& value) override;
    bool setData(const std::string& key, const Bytes& data) override;
    bool remove(const std::string& key) override;
    bool contains(const std::string& key) const override;
    std::shared_ptr<DefaultsRecordTable> recordTable(const std::string& name) override;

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
