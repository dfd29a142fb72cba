/*
 * Checks the key-value stores and the row tables they hand out. Contract tests run the same
 * assertions on the memory store and the SQLite store, each built by a factory in its StoreCase
 * inside a fresh temporary directory. The remaining store tests work on the SQLite store's files:
 * they reopen them, damage them, hold them from a second connection or read their raw bytes, then
 * compare return values, log lines and what is on disk. Log lines are gathered through the
 * callback passed to open().
 */
#include "platform/DefaultsStore.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "support/TempDir.h"

namespace quellarion::platform {
namespace {

// The factory takes the directory so that one test body can build either store; the memory store
// ignores it. The name becomes part of the test's name, where GoogleTest accepts only letters,
// digits and underscores.
struct StoreCase {
    const char* name;
    std::function<std::shared_ptr<DefaultsStore>(const std::string& dir)> make;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StoreCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

class DefaultsStoreContract : public ::testing::TestWithParam<StoreCase> {
  protected:
    testing::TempDir dir;
    // Must be declared after dir: members are initialised in order and the factory needs the path.
    // Destruction runs the other way, so the fixture lets go of the store before the directory
    // object ends.
    std::shared_ptr<DefaultsStore> store = GetParam().make(dir.path());
};

TEST_P(DefaultsStoreContract, EveryKindReadsBackAsWritten) {
    // The null entry has to come back as an entry that holds null, not as a missing key, for the
    // maps to compare equal.
    ValueMap nested{{"sn", "ABC123"}, {"count", 3}, {"nothing", Value()}};
    const std::vector<std::pair<std::string, Value>> rows = {
        {"text", Value("ble")},   {"empty text", Value("")},
        {"integer", Value(-300)}, {"bool", Value(true)},
        {"double", Value(2.5)},   {"list", Value(ValueList{Value("a"), Value(1), Value(false)})},
        {"map", Value(nested)},
    };
    // Every row is written before the first is read, so a write that disturbs another key shows up
    // as well.
    for (const auto& [key, value] : rows) {
        store->set(key, value);
    }
    for (const auto& [key, value] : rows) {
        auto back = store->value(key);
        // Stops the test here on a missing value, since the next line dereferences the optional.
        ASSERT_TRUE(back.has_value()) << key;
        EXPECT_EQ(*back, value) << key;
    }
    EXPECT_EQ(store->string("text"), "ble");
    EXPECT_EQ(store->integer("integer"), -300);
    EXPECT_EQ(store->boolean("bool"), true);
    // Typed readers refuse another kind instead of converting.
    EXPECT_FALSE(store->integer("text").has_value());
    EXPECT_FALSE(store->string("integer").has_value());
}

TEST_P(DefaultsStoreContract, DataAndValuesShareTheKeySpace) {
    // The zero byte is followed by one more byte, so a store that ended the data at the zero would
    // return seven or fewer of the eight bytes and fail.
    store->setData("quellarionAppUser", Bytes{'b', 'p', 'l', 'i', 's', 't', 0, 1});
    EXPECT_EQ(store->data("quellarionAppUser"), (Bytes{'b', 'p', 'l', 'i', 's', 't', 0, 1}));
    // A key holds either data or a value. Asking for the kind it does not hold gives nothing, and
    // writing one kind replaces the other.
    EXPECT_FALSE(store->value("quellarionAppUser").has_value());
    store->set("quellarionAppUser", Value("replaced"));
    EXPECT_FALSE(store->data("quellarionAppUser").has_value());
    EXPECT_EQ(store->string("quellarionAppUser"), "replaced");
}

TEST_P(DefaultsStoreContract, RemoveForgetsTheKey) {
    store->set("kSelectedUUID", Value("uuid"));
    EXPECT_TRUE(store->contains("kSelectedUUID"));
    store->remove("kSelectedUUID");
    EXPECT_FALSE(store->contains("kSelectedUUID"));
    EXPECT_FALSE(store->value("kSelectedUUID").has_value());
    store->remove("never-there");  // harmless
}

// What a reader that keeps a value relies on: every change moves the version,
// a read does not, and no two stores ever show the same one.
TEST_P(DefaultsStoreContract, EveryChangeAndOnlyAChangeMovesTheVersion) {
    // The second store gets its own directory, because the SQLite factory uses a fixed file name
    // and both stores would otherwise open the same file.
    std::filesystem::create_directories(dir.path() + "/other");
    const auto other = GetParam().make(dir.path() + "/other");
    // Holds the versions shown so far by either store. After a change the current version must not
    // be among them, which rules out both standing still and going back to an earlier number.
    std::vector<std::uint64_t> seen = {store->changeVersion(), other->changeVersion()};
    // The order matters: the second set finds the value already stored and the second remove finds
    // the key already gone. Both still count as changes.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"set", [this] { store->set("pwsTimeZone", Value(120)); }},
        {"set the same value", [this] { store->set("pwsTimeZone", Value(120)); }},
        {"setData",
         [this] {
             store->setData("blob", Bytes{1, 2});
         }},
        {"remove", [this] { store->remove("pwsTimeZone"); }},
        {"remove a missing key", [this] { store->remove("pwsTimeZone"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // The reads that follow cover missing and present keys: in the first pass neither key
        // exists, and after setData the blob does.
        const auto before = store->changeVersion();
        (void)store->value("pwsTimeZone");
        (void)store->data("blob");
        (void)store->contains("blob");
        EXPECT_EQ(store->changeVersion(), before);
        change();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), store->changeVersion()), 0);
        seen.push_back(store->changeVersion());
    }
}

// The last lambda names the instances, giving for example
// Stores/DefaultsStoreContract.RemoveForgetsTheKey/sqlite.
INSTANTIATE_TEST_SUITE_P(
    Stores, DefaultsStoreContract,
    ::testing::Values(StoreCase{"memory",
                                [](const std::string&) {
                                    return std::make_shared<MemoryDefaultsStore>();
                                }},
                      StoreCase{"sqlite",
                                [](const std::string& dir) {
                                    return std::shared_ptr<DefaultsStore>(
                                        SqliteDefaultsStore::open(dir + "/defaults.sqlite"));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// The tables of a store, over each store that keeps them.
class DefaultsRecordTableContract : public ::testing::TestWithParam<StoreCase> {
  protected:
    using Row = DefaultsRecordTable::Row;
    testing::TempDir dir;
    std::shared_ptr<DefaultsStore> store = GetParam().make(dir.path());

    // Keeps the order of the rows, so one comparison checks both which rows are left and how they
    // are sorted.
    static std::vector<std::int64_t> ids(const std::vector<Row>& rows) {
        std::vector<std::int64_t> out;
        for (const auto& row : rows) {
            out.push_back(row.id);
        }
        return out;
    }
};

TEST_P(DefaultsRecordTableContract, RowsAppendAtTheEndAndLeaveFromTheFront) {
    // Refused are the empty name, the name of the SQLite store's own table, and names with
    // capitals, hyphens, spaces or SQL punctuation. Lower-case letters with an underscore, as used
    // below, are accepted.
    for (const char* bad : {"", "defaults", "Analytics", "a-b", "a b", "x;DROP"}) {
        EXPECT_FALSE(store->recordTable(bad)) << bad;
    }
    const auto table = store->recordTable("analytics_records");
    ASSERT_TRUE(table);
    EXPECT_EQ(table, store->recordTable("analytics_records")) << "one object per table";
    ASSERT_TRUE(table->rows());
    EXPECT_TRUE(table->rows()->empty());

    // A change is the rows to append, then the id through which older rows leave; empty braces
    // remove none. The explicit length 4 keeps the zero byte inside the text, which would
    // otherwise end after its first letter.
    ASSERT_TRUE(table->commit({{{1, "one"}, {2, std::string("t\0wo", 4)}, {3, "three"}}, {}}));
    ASSERT_TRUE(table->commit({{{4, "four"}}, 2}));
    // Removing through 2 took out rows 1 and 2 while row 4 was appended, so 3 and 4 are left,
    // oldest first.
    const auto rows = table->rows();
    ASSERT_TRUE(rows);
    EXPECT_EQ(ids(*rows), (std::vector<std::int64_t>{3, 4}));
    EXPECT_EQ((*rows)[0].text, "three");
    EXPECT_TRUE(table->commit({}));
    // Another table of the same store is apart.
    EXPECT_TRUE(store->recordTable("other")->rows()->empty());

    // What leaves goes before what comes, in one commit.
    ASSERT_TRUE(table->commit({{{5, "five"}}, 4}));
    // Rows 3 and 4 are both covered by the bound of 4, so only the new row 5 remains.
    EXPECT_EQ(ids(*table->rows()), (std::vector<std::int64_t>{5}));
    // The bound may lie past the last id: 9 with only row 5 present empties the table and still
    // succeeds.
    ASSERT_TRUE(table->commit({{}, 9}));
    EXPECT_TRUE(table->rows()->empty());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, DefaultsRecordTableContract,
    ::testing::Values(StoreCase{"memory",
                                [](const std::string&) {
                                    return std::make_shared<MemoryDefaultsStore>(
                                        MemoryDefaultsStore::Tables::inMemory);
                                }},
                      StoreCase{"sqlite",
                                [](const std::string& dir) {
                                    return std::shared_ptr<DefaultsStore>(
                                        SqliteDefaultsStore::open(dir + "/defaults.sqlite"));
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

// A default-constructed memory store gives null even for a valid table name; the contract above
// passes Tables::inMemory to get tables.
TEST(MemoryDefaultsStoreTest, KeepsNoTablesUnlessAsked) {
    EXPECT_FALSE(MemoryDefaultsStore().recordTable("analytics_records"));
}

class SqliteDefaultsStoreTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    // Only a name at first: the file appears when a test opens the store or plants something
    // there.
    std::string path = dir.file("defaults.sqlite");
};

TEST_F(SqliteDefaultsStoreTest, SurvivesAReloadAndIsPrivateToItsUser) {
    {
        // The inner scope lets go of this store before the second open, so the value read below
        // has to come from the file.
        auto store = SqliteDefaultsStore::open(path);
        ASSERT_TRUE(store);
        store->set("kConnectionTypeKey", Value("manualBle"));
    }
    auto store = SqliteDefaultsStore::open(path);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->string("kConnectionTypeKey"), "manualBle");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask leaves just the permission bits; 0600 is read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SqliteDefaultsStoreTest, ADamagedFileIsMovedAsideWithOneLogLine) {
    {
        // The scope closes the stream, so the bytes are written out before open() looks at the
        // file.
        std::ofstream out(path, std::ios::binary);
        out << "this is not a database, just some bytes that happen to be here";
    }
    // Declared before the store because the log callback holds a reference to it and must not
    // outlive it.
    std::vector<std::string> lines;
    auto store = SqliteDefaultsStore::open(path, [&](const std::string& l) { lines.push_back(l); });
    ASSERT_TRUE(store);
    EXPECT_EQ(lines.size(), 1u);
    store->set("after", Value(1));
    EXPECT_EQ(store->integer("after"), 1);
    int asideFiles = 0;
    // Matching at position 0 makes this a prefix test; the rest of the moved file's name is left
    // open.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().find("defaults.sqlite.corrupt-") == 0) {
            ++asideFiles;
        }
    }
    EXPECT_EQ(asideFiles, 1);
}

TEST_F(SqliteDefaultsStoreTest, AWriteThatReturnedSurvivesTheProcessBeingKilled) {
    // The writes happen in a child process because SIGKILL cannot be caught and would end the test
    // run itself. The child makes no assertions, as its failures would not reach the parent's
    // results.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto store = SqliteDefaultsStore::open(path);
        for (int i = 0; i < 50; ++i) {
            store->set("key" + std::to_string(i), Value(i));
        }
        // Killed right after the last write returned: no destructor, no close.
        ::kill(::getpid(), SIGKILL);
        ::_exit(3);
    }
    int status = 0;
    // Waiting for the child means it is gone before the file is opened again.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Proves that the signal ended the child. Had kill() failed, the child would have left through
    // _exit(3) and the test would stop here.
    ASSERT_TRUE(WIFSIGNALED(status));
    auto store = SqliteDefaultsStore::open(path);
    ASSERT_TRUE(store);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(store->integer("key" + std::to_string(i)), i) << i;
    }
}

// A second connection to the store's file, as another process would hold it.
class OtherConnection {
  public:
    // The object owns the connection from here until the destructor closes it, which also rolls
    // back a transaction still open.
    explicit OtherConnection(const std::string& path) { sqlite3_open(path.c_str(), &m_db); }
    ~OtherConnection() { sqlite3_close(m_db); }
    // True only when all statements in the text succeed; rows a query returns are discarded, as no
    // callback is given.
    bool exec(const char* sql) {
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }

  private:
    sqlite3* m_db = nullptr;
};

// Counts the directory's own entries, not those of subdirectories. rfind() with position 0
// compares only at the start of the name, and each match adds 1.
int filesNamed(const std::string& dir, const std::string& prefix) {
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        n += entry.path().filename().string().rfind(prefix, 0) == 0;
    }
    return n;
}

TEST_F(SqliteDefaultsStoreTest, AWriteThatDidNotReachTheFileIsReportedAndLogged) {
    struct Row {
        const char* name;
        const char* otherConnectionDoes;
        bool waits;  // for the busy bound
    };
    const std::vector<Row> rows = {
        {"database held by another connection", "BEGIN EXCLUSIVE;", true},
        {"table dropped by another connection", "DROP TABLE defaults;", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Gives each pass a new database, so the table dropped or the lock taken in one pass does
        // not affect another. Removing a file that does not exist is no error.
        std::filesystem::remove(path);
        std::vector<std::string> lines;
        auto store =
            SqliteDefaultsStore::open(path, [&](const std::string& l) { lines.push_back(l); });
        ASSERT_TRUE(store);
        ASSERT_TRUE(store->set("kept", Value("before")));
        OtherConnection other(path);
        ASSERT_TRUE(other.exec(row.otherConnectionDoes));
        // Times both failing writes together. The lower bound, checked only for the held database,
        // shows that a write waits for the lock; the upper bound shows that it gives up.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(store->set("kept", Value("secret-after")));
        EXPECT_FALSE(store->setData("data", Bytes{1, 2}));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_LT(waited, std::chrono::seconds(10));
        if (row.waits) {
            EXPECT_GE(waited, std::chrono::milliseconds(SqliteDefaultsStore::kBusyWaitMillis));
            // Ends the exclusive transaction. The old value must then be readable and a new write
            // must succeed, so a failed write leaves the store usable.
            other.exec("ROLLBACK;");
            EXPECT_EQ(store->string("kept"), "before");
            EXPECT_TRUE(store->set("kept", Value("later")));
        }
        // One line for each of the two failed writes; the later successful write adds none. A line
        // names the key but must not contain the value.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0].find("\"kept\""), std::string::npos) << lines[0];
        for (const auto& line : lines) {
            EXPECT_EQ(line.find("secret-after"), std::string::npos) << line;
        }
    }
}

TEST_F(SqliteDefaultsStoreTest, FilesThatAreNotThisStoreAreMovedAsideEachUnderItsOwnName) {
    struct Row {
        const char* name;
        std::function<void()> plant;
        const char* logged;
    };
    const std::vector<Row> rows = {
        {"empty file", [&] { std::ofstream(path, std::ios::binary | std::ios::trunc); }, "empty"},
        {"table of another shape",
         [&] {
             // This connection closes when the lambda returns, so open() meets a finished file
             // with no one else holding it.
             OtherConnection other(path);
             other.exec("CREATE TABLE defaults (k TEXT, v TEXT);");
             other.exec("INSERT INTO defaults VALUES ('a', 'b');");
         },
         "another shape"},
        {"not a database",
         [&] { std::ofstream(path, std::ios::binary | std::ios::trunc) << "junk bytes here"; },
         "damaged"},
    };
    // Counts over all passes, because files moved aside earlier stay in the directory: the
    // expected totals are 1, 2 and 3.
    int moved = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removes only the store left by the previous pass, not the files already moved aside.
        std::filesystem::remove(path);
        row.plant();
        std::vector<std::string> lines;
        auto store =
            SqliteDefaultsStore::open(path, [&](const std::string& l) { lines.push_back(l); });
        ASSERT_TRUE(store);
        // Exactly one line per open, and it has to give the reason that fits the planted file.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(row.logged), std::string::npos) << lines[0];
        EXPECT_TRUE(store->set("after", Value(1)));
        EXPECT_EQ(store->integer("after"), 1);
        // All within the same second: none replaced another.
        EXPECT_EQ(filesNamed(dir.path(), "defaults.sqlite.corrupt-"), ++moved);
    }
}

TEST_F(SqliteDefaultsStoreTest, ARemovedValueIsNotLeftReadableInTheFiles) {
    auto store = SqliteDefaultsStore::open(path);
    ASSERT_TRUE(store);
    const std::string email = "ann.signed-out@example.com";
    ASSERT_TRUE(store->setData("quellarionAppUser", Bytes(email.begin(), email.end())));
    ASSERT_TRUE(store->set("other", Value("stays")));
    ASSERT_TRUE(store->remove("quellarionAppUser"));
    // The store is still open here, since SQLite normally deletes the -wal file when the last
    // connection closes. A file that is absent reads as empty.
    for (const std::string& file : {path, path + "-wal"}) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(email), std::string::npos) << file;
    }
    EXPECT_EQ(store->string("other"), "stays");
}

// A failed read becomes an empty list, so it shows up as a mismatch wherever rows are expected.
// The loop keeps the copy returned by value_or() alive.
std::vector<std::string> texts(const std::optional<std::vector<DefaultsRecordTable::Row>>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows.value_or(std::vector<DefaultsRecordTable::Row>{})) {
        out.push_back(row.text);
    }
    return out;
}

TEST_F(SqliteDefaultsStoreTest, ATableKeepsItsRowsInAPrivateFileAndCutsOffADamagedTail) {
    // A table's file is the store's path, a hyphen and the table's name.
    const std::string file = path + "-analytics_records";
    {
        auto store = SqliteDefaultsStore::open(path);
        const auto table = store->recordTable("analytics_records");
        // The line break inside a text must not be taken for the end of a record when the file is
        // read back.
        ASSERT_TRUE(table->commit({{{1, "one"}, {2, "line\nbreak"}}, {}}));
        ASSERT_TRUE(table->commit({{{3, "three"}}, 1}));
        ASSERT_TRUE(store->set("user", Value("ann")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        auto store = SqliteDefaultsStore::open(path);
        EXPECT_EQ(texts(store->recordTable("analytics_records")->rows()),
                  (std::vector<std::string>{"line\nbreak", "three"}));
        EXPECT_EQ(store->string("user"), "ann");
    }

    struct Row {
        const char* name;
        std::function<void()> damage;
        std::vector<std::string> kept;
    };
    // Length of the intact file, with row 1 removed and rows 2 and 3 kept. The damage cases append
    // after it or change a byte before it.
    const auto sound = std::filesystem::file_size(file);
    const std::vector<Row> rows = {
        {"a frame cut short",
         [&] { std::ofstream(file, std::ios::app) << "QR1 - 1 40 00"; },
         {"line\nbreak", "three"}},
        {"bytes that are no frame",
         [&] { std::ofstream(file, std::ios::app) << "junk\n\n"; },
         {"line\nbreak", "three"}},
        // The last frame (row 1 out, "three" in) is left out whole.
        {"a frame whose bytes changed",
         [&] {
             // Opening for both reading and writing keeps the contents; writing alone would
             // truncate the file. In a file of 100 bytes the changed one would be at offset 97,
             // inside the last frame.
             std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(static_cast<std::streamoff>(sound) - 3);
             f.put('X');
         },
         {"one", "line\nbreak"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Cuts off what the previous pass added, such as its "after" row. It cannot restore a byte
        // changed within that length, so the case that changes one has to stay last.
        std::filesystem::resize_file(file, sound);
        row.damage();
        std::vector<std::string> lines;
        auto store =
            SqliteDefaultsStore::open(path, [&](const std::string& l) { lines.push_back(l); });
        const auto table = store->recordTable("analytics_records");
        const auto kept = texts(table->rows());
        // Checked before the commit below, so the single line comes from opening and reading the
        // damaged file.
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("damaged"), std::string::npos) << lines[0];
        // What came before the damage stays, and the next commit follows it.
        EXPECT_EQ(kept, row.kept);
        ASSERT_TRUE(table->commit({{{10, "after"}}, {}}));
        // Opened while the first store still exists, so the new row must already be in the file
        // when commit() returns.
        auto again = SqliteDefaultsStore::open(path);
        auto expected = kept;
        expected.push_back("after");
        EXPECT_EQ(texts(again->recordTable("analytics_records")->rows()), expected);
    }
}

TEST_F(SqliteDefaultsStoreTest, ATableFileIsRewrittenOnceTheRowsThatLeftOutweighTheKept) {
    auto store = SqliteDefaultsStore::open(path);
    const auto table = store->recordTable("analytics_records");
    const std::string file = path + "-analytics_records";
    const std::string text(300, 'r');
    std::uintmax_t largest = 0;
    std::int64_t id = 0;
    for (int commit = 0; commit < 400; ++commit) {
        DefaultsRecordTable::Change change;
        for (int i = 0; i < 10; ++i) {
            change.appended.push_back({++id, text});
        }
        // In the first commit id is 10 and the bound is -90, which matches no row. From id 110 on,
        // each commit drops ten rows as it adds ten.
        change.removedThrough = id - 100;  // a hundred rows kept
        ASSERT_TRUE(table->commit(change));
        // Measured after every commit, so growth between rewrites counts too. The limit below is
        // 60,000 + 65,536 + 6,320 = 131,856 bytes.
        largest = std::max(largest, std::filesystem::file_size(file));
    }
    // The rows kept take 30 KB: the file stays within twice that and the slack,
    // though 1.2 MB of rows went through it.
    EXPECT_LT(largest, 2 * 100 * text.size() + 64 * 1024 + 20 * (text.size() + 16));
    EXPECT_EQ(table->rows()->size(), 100u);
    auto again = SqliteDefaultsStore::open(path);
    const auto rows = again->recordTable("analytics_records")->rows();
    ASSERT_EQ(rows->size(), 100u);
    // The last id is 4000 and the last bound 3900, so the rows kept run from 3901 to 4000.
    EXPECT_EQ(rows->front().id, id - 99);
    EXPECT_EQ(rows->back().id, id);
    EXPECT_FALSE(std::filesystem::exists(file + ".new"));
}

TEST_F(SqliteDefaultsStoreTest, ATableThatCannotBeWrittenIsReportedOnceAndKeepsNothingOfIt) {
    std::vector<std::string> lines;
    auto store = SqliteDefaultsStore::open(path, [&](const std::string& l) { lines.push_back(l); });
    // A directory in that place makes opening the file for writing fail whatever rights the user
    // running the test has, which permission bits would not do for root.
    std::filesystem::create_directory(path + "-analytics_records");  // where its file would be
    const auto table = store->recordTable("analytics_records");
    // No value at all, unlike the empty list of a table without rows. This read and the two
    // commits fail, yet together they log one line.
    EXPECT_FALSE(table->rows());
    EXPECT_FALSE(table->commit({{{1, "one"}}, {}}));
    EXPECT_FALSE(table->commit({{{1, "one"}}, {}}));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("analytics_records"), std::string::npos) << lines[0];
    // Ordinary keys live in the database file, so the blocked table file does not affect them.
    EXPECT_TRUE(store->set("other", Value("still stored")));
}

TEST(StoredValueEncodingTest, UndecodableTextIsAbsentNotACrash) {
    EXPECT_FALSE(decodeStoredValue("{not json").has_value());
    EXPECT_FALSE(decodeStoredValue("").has_value());
    // Mixes the kinds in one list: 1 must stay an integer beside the double 2.5, and null must
    // stay an element, which makes five in all.
    auto v = decodeStoredValue("[1, 2.5, \"x\", null, {\"a\": true}]");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(*v, Value(ValueList{Value(1), Value(2.5), Value("x"), Value(),
                                  Value(ValueMap{{"a", true}})}));
}

}  // namespace
}  // namespace quellarion::platform
