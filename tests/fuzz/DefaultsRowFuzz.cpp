// A row of the defaults database may be damaged or written by someone else:
// any kind and bytes must read as a value, as data or as nothing through every
// typed reader, never crash, and a value that reads must write and read again.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzTempDir.h"
#include "platform/DefaultsStore.h"

using namespace quellarion;

namespace {

struct Files {
    std::unique_ptr<platform::SqliteDefaultsStore> store;
    sqlite3* writer = nullptr;  // plants the raw rows, as another program would
};

Files& files() {
    static Files f = [] {
        Files out;
        const std::string path = testing::fuzzDirectory() + "/defaults.sqlite";
        out.store = platform::SqliteDefaultsStore::open(path);
        if (!out.store || sqlite3_open(path.c_str(), &out.writer) != SQLITE_OK) {
            std::abort();
        }
        sqlite3_busy_timeout(out.writer, 2000);
        sqlite3_exec(out.writer, "PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
        return out;
    }();
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    Files& f = files();
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(f.writer,
                           "INSERT OR REPLACE INTO defaults (key, kind, value) "
                           "VALUES ('row', ?1, ?2);",
                           -1, &stmt, nullptr) != SQLITE_OK) {
        std::abort();
    }
    // Kinds 0..3 (the two the store writes and two it does not) and a negative one.
    sqlite3_bind_int(stmt, 1, data[0] == 0xFF ? -1 : data[0] % 4);
    sqlite3_bind_blob(stmt, 2, data + 1, static_cast<int>(size - 1), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        std::abort();
    }

    platform::DefaultsStore& store = *f.store;
    (void)store.contains("row");
    (void)store.data("row");
    (void)store.string("row");
    (void)store.integer("row");
    (void)store.boolean("row");
    (void)store.list("row");
    (void)store.map("row");
    if (auto value = store.value("row")) {
        (void)value->description();
        if (!store.set("copy", *value) || !store.value("copy")) {
            __builtin_trap();
        }
    }
    return 0;
}
