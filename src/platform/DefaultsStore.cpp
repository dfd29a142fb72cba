/*
 * Stores keyed values and raw data either in maps in memory or in one SQLite file, and hands out
 * the ordered tables kept beside them. In the SQLite store a value goes through
 * encodeStoredValue() into a row of key, kind and bytes, and value() decodes it again; raw data
 * skips the JSON step. open() checks the file, and replaces an unsound one, before a store object
 * exists, so the methods can count on an open connection. Each change is applied under a lock and
 * followed by a new change version, which caching readers compare.
 */
#include "platform/DefaultsStore.h"

#include "foundation/vocabulary/JsonValue.h"
#include "platform/DamagedFile.h"
#include "platform/FileRecordTable.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace quellarion::platform {

// One counter serves the whole process, so two stores never hand out the same number; the first is
// 1. Relaxed order is enough because fetch_add alone makes the numbers distinct; the release store
// in noteChange() and the acquire load in changeVersion() order the data.
std::uint64_t DefaultsStore::nextChangeVersion() {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The typed readers do not convert: a key holding the integer 5 is absent here and present through
// integer().
std::optional<std::string> DefaultsStore::string(const std::string& key) const {
    auto v = value(key);
    if (v && v->isText()) {
        return *v->text();
    }
    return std::nullopt;
}

std::optional<std::int64_t> DefaultsStore::integer(const std::string& key) const {
    auto v = value(key);
    if (v && v->isInteger()) {
        return *v->integerValue();
    }
    return std::nullopt;
}

std::optional<bool> DefaultsStore::boolean(const std::string& key) const {
    auto v = value(key);
    if (v && v->isBool()) {
        return *v->boolValue();
    }
    return std::nullopt;
}

std::optional<ValueList> DefaultsStore::list(const std::string& key) const {
    auto v = value(key);
    if (v && v->isList()) {
        return *v->list();
    }
    return std::nullopt;
}

std::optional<ValueMap> DefaultsStore::map(const std::string& key) const {
    auto v = value(key);
    if (v && v->isMap()) {
        return *v->map();
    }
    return std::nullopt;
}

std::shared_ptr<DefaultsRecordTable> DefaultsStore::recordTable(const std::string&) {
    return nullptr;
}

namespace {
// The name becomes the end of a file name in SqliteDefaultsStore::recordTable(), so a slash, dot
// or digit is refused: "event_log" passes, "log2" and an empty name do not. "defaults" is the name
// of the keyed table.
bool isTableName(const std::string& name) {
    return !name.empty() && name != "defaults" && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || c == '_';
    });
}
}  // namespace

// ---------------------------------------------------------------- memory

struct MemoryDefaultsStore::State {
    mutable std::mutex mutex;
    std::map<std::string, Value> values;
    // A key is in at most one of the two maps: set() and setData() each erase it from the other,
    // under the one mutex.
    std::map<std::string, Bytes> data;
};

class MemoryDefaultsStore::Table final : public DefaultsRecordTable {
  public:
    std::optional<std::vector<Row>> rows() override {
        std::lock_guard lock(m_mutex);
        return std::vector<Row>(m_rows.begin(), m_rows.end());
    }

    bool commit(const Change& change) override {
        std::lock_guard lock(m_mutex);
        // Ids ascend from the front, so the loop can stop at the first one to stay: with 3, 4 and
        // 7 stored and removedThrough 4, rows 3 and 4 go and 7 ends it. The new rows come after,
        // and so are not tested against removedThrough.
        while (change.removedThrough && !m_rows.empty() &&
               m_rows.front().id <= *change.removedThrough) {
            m_rows.pop_front();
        }
        m_rows.insert(m_rows.end(), change.appended.begin(), change.appended.end());
        return true;
    }

  private:
    std::mutex m_mutex;
    std::deque<Row> m_rows;
};

MemoryDefaultsStore::MemoryDefaultsStore(Tables tables)
    : m_tables(tables), m_state(std::make_shared<State>()) {}

std::optional<Value> MemoryDefaultsStore::value(const std::string& key) const {
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->values.find(key);
    if (it == m_state->values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<Bytes> MemoryDefaultsStore::data(const std::string& key) const {
    std::lock_guard lock(m_state->mutex);
    auto it = m_state->data.find(key);
    if (it == m_state->data.end()) {
        return std::nullopt;
    }
    return it->second;
}

bool MemoryDefaultsStore::set(const std::string& key, const Value& value) {
    std::lock_guard lock(m_state->mutex);
    m_state->data.erase(key);
    m_state->values[key] = value;
    // Called with the lock still held, after both maps are updated: a reader that sees the new
    // number cannot then read the old value.
    noteChange();
    return true;
}

bool MemoryDefaultsStore::setData(const std::string& key, const Bytes& data) {
    std::lock_guard lock(m_state->mutex);
    m_state->values.erase(key);
    m_state->data[key] = data;
    noteChange();
    return true;
}

bool MemoryDefaultsStore::remove(const std::string& key) {
    std::lock_guard lock(m_state->mutex);
    m_state->values.erase(key);
    m_state->data.erase(key);
    noteChange();
    return true;
}

bool MemoryDefaultsStore::contains(const std::string& key) const {
    std::lock_guard lock(m_state->mutex);
    return m_state->values.count(key) != 0 || m_state->data.count(key) != 0;
}

std::shared_ptr<DefaultsRecordTable> MemoryDefaultsStore::recordTable(const std::string& name) {
    if (m_tables != Tables::inMemory || !isTableName(name)) {
        return nullptr;
    }
    std::lock_guard lock(m_tableMutex);
    auto& table = m_tableByName[name];
    if (!table) {
        table = std::make_shared<Table>();
    }
    return table;
}

// ---------------------------------------------------------------- encoding

namespace {

using json = nlohmann::ordered_json;

// Recurses through lists and maps. Only what JSON can show is kept, so an UnsignedByte 7 gives the
// same text as an Integer 7, and an infinity or NaN becomes null.
json toStored(const Value& v) {
    switch (v.kind()) {
        case Value::Kind::Null:
            return nullptr;
        case Value::Kind::Bool:
            return *v.boolValue();
        case Value::Kind::Integer:
            return *v.integerValue();
        case Value::Kind::UnsignedByte:
            return static_cast<std::int64_t>(*v.unsignedByteValue());
        case Value::Kind::Float:
        case Value::Kind::Double: {
            double d = *v.numberValue();
            return std::isfinite(d) ? json(d) : json(nullptr);
        }
        case Value::Kind::Text:
            return *v.text();
        case Value::Kind::List: {
            json out = json::array();
            for (const auto& item : *v.list()) {
                out.push_back(toStored(item));
            }
            return out;
        }
        case Value::Kind::Map: {
            json out = json::object();
            for (const auto& [k, item] : *v.map()) {
                out[k] = toStored(item);
            }
            return out;
        }
    }
    return nullptr;
}

}  // namespace

std::string encodeStoredValue(const Value& value) {
    // Compact text with UTF-8 left as it is. Without the replace handler dump() throws on invalid
    // UTF-8; with it the bad bytes are stored as U+FFFD, so such a text does not read back the
    // same.
    return toStored(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Value> decodeStoredValue(const std::string& text) {
    return parseJsonValue(text);
}

// ---------------------------------------------------------------- SQLite

namespace {
// These numbers are in the kind column of files already written: changing one would make value()
// or data() miss the stored rows.
constexpr int kKindValue = 1;
constexpr int kKindData = 2;

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// True when the table "defaults" has exactly the columns this store writes.
bool hasOurTable(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    // Columns come in table order and only their names are compared, so key, value, kind would not
    // match, nor would a table with a fourth column.
    if (sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('defaults');", -1, &stmt,
                           nullptr) != SQLITE_OK) {
        return false;
    }
    std::vector<std::string> columns;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(stmt, 0);
        columns.emplace_back(name ? reinterpret_cast<const char*>(name) : "");
    }
    sqlite3_finalize(stmt);
    // The loop also ends on an error; requiring SQLITE_DONE keeps a list cut short from being
    // taken as the whole.
    return rc == SQLITE_DONE && columns == std::vector<std::string>{"key", "kind", "value"};
}

// Decides what open() does next: cannotOpen leaves the file where it is, while the other failures
// have it moved aside.
enum class OpenFailure { none, cannotOpen, damaged, empty, foreign };

// Opens the file and checks that it is a sound database with our table;
// `created` tells whether it made the file.
sqlite3* openChecked(const std::string& path, OpenFailure& failure, bool& created) {
    failure = OpenFailure::none;
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    created = !exists;
    if (exists && S_ISREG(st.st_mode) && st.st_size == 0) {
        // SQLite would take it as an empty database; the store writes its
        // table on first open, so an empty file is a damaged one.
        failure = OpenFailure::empty;
        return nullptr;
    }
    // Create the file with mode 0600 before SQLite does, so it is never readable by others.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The mode given to open() counts only for a file it creates; fchmod() narrows one that was
    // already there.
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        failure = OpenFailure::cannotOpen;
        return nullptr;
    }
    // Set before the first statement, so that the setup below also waits for a lock instead of
    // failing at once.
    sqlite3_busy_timeout(db, SqliteDefaultsStore::kBusyWaitMillis);
    // A new file holds nothing yet: it is set up without the syncs of each
    // step (a file cut short by a power loss is moved aside like any damaged
    // one) and made durable apart, before any change reports success.
    bool ok =
        exec(db, created ? "PRAGMA synchronous=OFF;" : "PRAGMA synchronous=FULL;") &&
        exec(db, "PRAGMA journal_mode=WAL;") && exec(db, "PRAGMA secure_delete=ON;") &&
        exec(db,
             "CREATE TABLE IF NOT EXISTS defaults ("
             " key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value BLOB NOT NULL);") &&
        exec(db, "PRAGMA synchronous=FULL;");
    if (ok) {
        // quick_check gives one row "ok" for a sound file and otherwise rows describing the
        // problems, so the first row is enough.
        sqlite3_stmt* stmt = nullptr;
        ok = sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &stmt, nullptr) == SQLITE_OK &&
             sqlite3_step(stmt) == SQLITE_ROW &&
             std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok";
        sqlite3_finalize(stmt);
    }
    failure = OpenFailure::damaged;
    // The error code is that of the latest failure on this connection, so it is read before
    // hasOurTable() runs another statement.
    if (!ok && (sqlite3_errcode(db) == SQLITE_BUSY || sqlite3_errcode(db) == SQLITE_LOCKED)) {
        // Held by another connection past the wait: not damage, nothing is moved.
        failure = OpenFailure::cannotOpen;
    }
    // CREATE TABLE IF NOT EXISTS also succeeds when the table exists with other columns, so the
    // shape needs its own test.
    if (ok && !hasOurTable(db)) {
        ok = false;
        failure = OpenFailure::foreign;
    }
    if (!ok) {
        sqlite3_close(db);
        return nullptr;
    }
    failure = OpenFailure::none;
    return db;
}
// Syncs a file or a directory (its entries) to the disk; false when it cannot.
bool syncToDisk(const std::string& path, bool directory) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0) {
        return false;
    }
    // fdatasync() leaves out metadata that reading the data does not need, such as times; for a
    // directory the entries themselves must reach the disk.
    const bool ok = (directory ? ::fsync(fd) : ::fdatasync(fd)) == 0;
    ::close(fd);
    return ok;
}
}  // namespace

// Three locks have separate duties: mutex for the connection and readStatement, tableMutex for
// tables, durableMutex for durable. A statement and the calls that ask about it (sqlite3_errmsg,
// sqlite3_changes) stay under one hold of mutex, since their answers belong to the connection.
struct SqliteDefaultsStore::Impl {
    sqlite3* db = nullptr;
    LogLine logLine;
    mutable std::mutex mutex;
    std::mutex tableMutex;
    std::map<std::string, std::shared_ptr<FileRecordTable>> tables;

    // A file that open() made is made durable on a thread of its own (the
    // file, its write-ahead log and their directory entries), so that making
    // it costs the first caller no sync; each change waits for it before it
    // reports success.
    std::thread durability;
    std::mutex durableMutex;
    std::condition_variable durableWait;
    bool durable = true;

    mutable sqlite3_stmt* readStatement = nullptr;

    ~Impl() {
        // The thread uses this object's members, so it must end first; destroying a joinable
        // std::thread would also end the process. The statement goes before the connection, which
        // sqlite3_close() refuses to close while one remains.
        if (durability.joinable()) {
            durability.join();
        }
        sqlite3_finalize(readStatement);
        if (db) {
            sqlite3_close(db);
        }
    }

    // Call at most once, before the Impl is shared: durable is cleared without its lock, and
    // assigning over a joinable thread would end the process.
    void makeDurable(const std::string& path) {
        durable = false;
        durability = std::thread([this, path] {
            syncToDisk(path, false);
            syncToDisk(path + "-wal", false);
            syncToDisk(std::filesystem::path(path).parent_path().string(), true);
            std::lock_guard lock(durableMutex);
            durable = true;
            durableWait.notify_all();
        });
    }

    // Takes the result as an argument, so the statement has already run and released mutex when
    // the wait begins, and reads can go on meanwhile. A failed change waits too.
    bool waitDurable(bool ok) {
        std::unique_lock lock(durableMutex);
        durableWait.wait(lock, [this] { return durable; });
        return ok;
    }

    // Reads (kind, bytes) of a key.
    std::optional<std::pair<int, std::string>> read(const std::string& key) const {
        std::lock_guard lock(mutex);
        // Prepared once: a read is on many a command's path.
        if (!readStatement &&
            sqlite3_prepare_v3(db, "SELECT kind, value FROM defaults WHERE key = ?1;", -1,
                               SQLITE_PREPARE_PERSISTENT, &readStatement, nullptr) != SQLITE_OK) {
            readStatement = nullptr;
            return std::nullopt;
        }
        sqlite3_stmt* stmt = readStatement;
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        std::optional<std::pair<int, std::string>> out;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            int kind = sqlite3_column_int(stmt, 0);
            const void* blob = sqlite3_column_blob(stmt, 1);
            int size = sqlite3_column_bytes(stmt, 1);
            // An empty BLOB comes back as a null pointer, and gives an empty string rather than an
            // absent key. The bytes are copied because the reset below ends the pointer's life.
            out.emplace(kind, std::string(static_cast<const char*>(blob), blob ? size : 0));
        }
        // Ends the read that SQLITE_ROW left open; otherwise it would keep the checkpoint in
        // eraseNow() from emptying the log.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return out;
    }

    // Logs a change that did not reach the file: the key and SQLite's reason.
    bool failed(const char* what, const std::string& key) const {
        if (logLine) {
            logLine(std::string("defaults store: ") + what + " of \"" + key +
                    "\" failed: " + sqlite3_errmsg(db));
        }
        return false;
    }

    bool write(const std::string& key, int kind, const std::string& bytes) {
        return waitDurable(writeNow(key, kind, bytes));
    }

    bool writeNow(const std::string& key, int kind, const std::string& bytes) {
        std::lock_guard lock(mutex);
        sqlite3_stmt* stmt = nullptr;
        // One statement replaces kind and bytes together, so a key can turn from a value into raw
        // data with no moment in between.
        if (sqlite3_prepare_v2(
                db,
                "INSERT INTO defaults (key, kind, value) VALUES (?1, ?2, ?3) "
                "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value;",
                -1, &stmt, nullptr) != SQLITE_OK) {
            return failed("write", key);
        }
        // Even for no bytes, data() is not null, so an empty BLOB is bound and not the NULL that
        // the column refuses.
        const bool ok = sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()),
                                          SQLITE_TRANSIENT) == SQLITE_OK &&
                        sqlite3_bind_int(stmt, 2, kind) == SQLITE_OK &&
                        sqlite3_bind_blob64(stmt, 3, bytes.data(), bytes.size(),
                                            SQLITE_TRANSIENT) == SQLITE_OK &&
                        sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_finalize(stmt);
        return ok || failed("write", key);
    }

    bool erase(const std::string& key) { return waitDurable(eraseNow(key)); }

    bool eraseNow(const std::string& key) {
        std::lock_guard lock(mutex);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "DELETE FROM defaults WHERE key = ?1;", -1, &stmt, nullptr) !=
            SQLITE_OK) {
            return failed("removal", key);
        }
        const bool ok = sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()),
                                          SQLITE_TRANSIENT) == SQLITE_OK &&
                        sqlite3_step(stmt) == SQLITE_DONE;
        // Counts the rows of the DELETE just run, and is used only if that succeeded. A missing
        // key gives 0: still a success, but the checkpoint is skipped.
        const bool changed = sqlite3_changes(db) > 0;
        sqlite3_finalize(stmt);
        if (!ok) {
            return failed("removal", key);
        }
        if (changed) {
            // The write-ahead log still holds the page images from before the
            // removal: copy the new pages back and empty it, so that the removed
            // value (a signed-out user's record) is not left readable there.
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
        }
        return true;
    }
};

std::unique_ptr<SqliteDefaultsStore> SqliteDefaultsStore::open(const std::string& path,
                                                               LogLine logLine) {
    OpenFailure failure = OpenFailure::none;
    bool created = false;
    sqlite3* db = openChecked(path, failure, created);
    // cannotOpen covers a file held by another connection, whose contents may be sound; it ends in
    // null with nothing moved or logged.
    if (!db && failure != OpenFailure::cannotOpen) {
        // Keep the damaged file for inspection and start afresh.
        const auto aside = moveDamagedFileAside(path);
        // Both belong to the file just moved; SQLite would otherwise try to use them with the new
        // one of the same name.
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
        if (logLine) {
            const char* what = failure == OpenFailure::empty     ? "was an empty file"
                               : failure == OpenFailure::foreign ? "holds a table of another shape"
                                                                 : "was damaged";
            logLine(std::string("defaults store ") + what + "; " +
                    (aside ? "moved it to " + *aside : std::string("could not move it aside")) +
                    " and started a new one");
        }
        if (!aside) {
            return nullptr;
        }
        // created is set anew here, and is true now that the path is free, so the replacement is
        // also made durable.
        db = openChecked(path, failure, created);
    }
    if (!db) {
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->db = db;
    impl->logLine = std::move(logLine);
    if (created) {
        impl->makeDurable(path);
    }
    return std::unique_ptr<SqliteDefaultsStore>(new SqliteDefaultsStore(std::move(impl), path));
}

SqliteDefaultsStore::SqliteDefaultsStore(std::unique_ptr<Impl> impl, std::string path)
    : m_impl(std::move(impl)), m_path(std::move(path)) {}

SqliteDefaultsStore::~SqliteDefaultsStore() = default;

std::optional<Value> SqliteDefaultsStore::value(const std::string& key) const {
    auto row = m_impl->read(key);
    if (!row || row->first != kKindValue) {
        return std::nullopt;
    }
    return decodeStoredValue(row->second);
}

std::optional<Bytes> SqliteDefaultsStore::data(const std::string& key) const {
    auto row = m_impl->read(key);
    if (!row || row->first != kKindData) {
        return std::nullopt;
    }
    return Bytes(row->second.begin(), row->second.end());
}

bool SqliteDefaultsStore::set(const std::string& key, const Value& value) {
    const bool stored = m_impl->write(key, kKindValue, encodeStoredValue(value));
    noteChange();
    return stored;
}

bool SqliteDefaultsStore::setData(const std::string& key, const Bytes& data) {
    const bool stored = m_impl->write(key, kKindData, std::string(data.begin(), data.end()));
    noteChange();
    return stored;
}

bool SqliteDefaultsStore::remove(const std::string& key) {
    const bool removed = m_impl->erase(key);
    noteChange();
    return removed;
}

bool SqliteDefaultsStore::contains(const std::string& key) const {
    return m_impl->read(key).has_value();
}

std::shared_ptr<DefaultsRecordTable> SqliteDefaultsStore::recordTable(const std::string& name) {
    if (!isTableName(name)) {
        return nullptr;
    }
    std::lock_guard lock(m_impl->tableMutex);
    auto& table = m_impl->tables[name];
    if (!table) {
        // Building the table opens no file; its first rows() or non-empty commit() does. It holds
        // its own copy of the path and the log function, so it can outlive the store.
        table = std::make_shared<FileRecordTable>(m_path + "-" + name, m_impl->logLine);
    }
    return table;
}

}  // namespace quellarion::platform
