#include "platform/DefaultsStore.h"

#include "foundation/vocabulary/JsonValue.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace quellarion::platform {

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

// ---------------------------------------------------------------- memory

std::optional<Value> MemoryDefaultsStore::value(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::optional<Bytes> MemoryDefaultsStore::data(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    auto it = m_data.find(key);
    if (it == m_data.end()) {
        return std::nullopt;
    }
    return it->second;
}

void MemoryDefaultsStore::set(const std::string& key, const Value& value) {
    std::lock_guard lock(m_mutex);
    m_data.erase(key);
    m_values[key] = value;
}

void MemoryDefaultsStore::setData(const std::string& key, const Bytes& data) {
    std::lock_guard lock(m_mutex);
    m_values.erase(key);
    m_data[key] = data;
}

void MemoryDefaultsStore::remove(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_values.erase(key);
    m_data.erase(key);
}

bool MemoryDefaultsStore::contains(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    return m_values.count(key) != 0 || m_data.count(key) != 0;
}

// ---------------------------------------------------------------- encoding

namespace {

using json = nlohmann::ordered_json;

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
    return toStored(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<Value> decodeStoredValue(const std::string& text) {
    return parseJsonValue(text);
}

// ---------------------------------------------------------------- SQLite

namespace {
constexpr int kKindValue = 1;
constexpr int kKindData = 2;

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Opens the file and checks that it is a sound database with our table.
sqlite3* openChecked(const std::string& path) {
    // Create the file with mode 0600 before SQLite does, so it is never readable by others.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    bool ok = exec(db, "PRAGMA journal_mode=WAL;") && exec(db, "PRAGMA synchronous=FULL;") &&
              exec(db,
                   "CREATE TABLE IF NOT EXISTS defaults ("
                   " key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value BLOB NOT NULL);");
    if (ok) {
        sqlite3_stmt* stmt = nullptr;
        ok = sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &stmt, nullptr) == SQLITE_OK &&
             sqlite3_step(stmt) == SQLITE_ROW &&
             std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) == "ok";
        sqlite3_finalize(stmt);
    }
    if (!ok) {
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}
}  // namespace

struct SqliteDefaultsStore::Impl {
    sqlite3* db = nullptr;
    mutable std::mutex mutex;

    ~Impl() {
        if (db) {
            sqlite3_close(db);
        }
    }

    // Reads (kind, bytes) of a key.
    std::optional<std::pair<int, std::string>> read(const std::string& key) const {
        std::lock_guard lock(mutex);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT kind, value FROM defaults WHERE key = ?1;", -1, &stmt,
                               nullptr) != SQLITE_OK) {
            return std::nullopt;
        }
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        std::optional<std::pair<int, std::string>> out;
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            int kind = sqlite3_column_int(stmt, 0);
            const void* blob = sqlite3_column_blob(stmt, 1);
            int size = sqlite3_column_bytes(stmt, 1);
            out.emplace(kind, std::string(static_cast<const char*>(blob), blob ? size : 0));
        }
        sqlite3_finalize(stmt);
        return out;
    }

    void write(const std::string& key, int kind, const std::string& bytes) {
        std::lock_guard lock(mutex);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(
                db,
                "INSERT INTO defaults (key, kind, value) VALUES (?1, ?2, ?3) "
                "ON CONFLICT(key) DO UPDATE SET kind = excluded.kind, value = excluded.value;",
                -1, &stmt, nullptr) != SQLITE_OK) {
            return;
        }
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(stmt, 2, kind);
        sqlite3_bind_blob(stmt, 3, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }

    void erase(const std::string& key) {
        std::lock_guard lock(mutex);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "DELETE FROM defaults WHERE key = ?1;", -1, &stmt, nullptr) !=
            SQLITE_OK) {
            return;
        }
        sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_step(stmt);
        sqlite3_finalize(stmt);
    }
};

std::unique_ptr<SqliteDefaultsStore> SqliteDefaultsStore::open(const std::string& path,
                                                               LogLine logLine) {
    sqlite3* db = openChecked(path);
    if (!db) {
        // Keep the damaged file for inspection and start afresh.
        const std::string aside = path + ".corrupt-" + std::to_string(std::time(nullptr));
        std::rename(path.c_str(), aside.c_str());
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
        if (logLine) {
            logLine("defaults store was damaged; moved it to " + aside + " and started a new one");
        }
        db = openChecked(path);
        if (!db) {
            return nullptr;
        }
    }
    auto impl = std::make_unique<Impl>();
    impl->db = db;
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

void SqliteDefaultsStore::set(const std::string& key, const Value& value) {
    m_impl->write(key, kKindValue, encodeStoredValue(value));
}

void SqliteDefaultsStore::setData(const std::string& key, const Bytes& data) {
    m_impl->write(key, kKindData, std::string(data.begin(), data.end()));
}

void SqliteDefaultsStore::remove(const std::string& key) {
    m_impl->erase(key);
}

bool SqliteDefaultsStore::contains(const std::string& key) const {
    return m_impl->read(key).has_value();
}

}  // namespace quellarion::platform
