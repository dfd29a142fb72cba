/*
 * Runs stores of named byte values through one shared contract, in memory and in a file, and then
 * checks what the file store adds. Its file tests look at the directory as well as the store's
 * answers, because permissions, leftovers and files moved aside show only there. The last tests
 * check which store a runtime picks and that the Secret Service probe answers false without a bus
 * or a provider. Several tests change process-wide state (environment variables, signal handling,
 * a resource limit), so they must not run beside other tests in threads of one process.
 */
#include "platform/SecureStore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Runtime.h"
#include "platform/linux/SecretServiceSecureStore.h"
#include "support/ScopedEnv.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion::platform {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The zero byte would cut this to 8 bytes in a store that handles values as C strings, and 0xff
// never occurs in valid UTF-8, so storing the value as plain text would fail too.
const Bytes kCredentials = {'{', '"', 't', 'o', 'k', 'e', 'n', '"', 0x00, 0xff, 0x80, '}'};

struct StoreCase {
    const char* name;
    // Receives the fixture's temporary directory; a store without files may ignore it.
    std::function<std::shared_ptr<SecureStore>(const std::string& dir)> make;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StoreCase; without it a failure would print the object's raw bytes.
void PrintTo(const StoreCase& c, std::ostream* os) {
    *os << c.name;
}

class SecureStoreContract : public ::testing::TestWithParam<StoreCase> {
  protected:
    testing::TempDir dir;
    // Members are initialised in declaration order, so dir must stay above store: the factory
    // needs its path. Destruction runs the other way round and releases this pointer before the
    // directory object goes.
    std::shared_ptr<SecureStore> store = GetParam().make(dir.path());
};

TEST_P(SecureStoreContract, ItemsRoundTripByNameAndAreRemoved) {
    EXPECT_FALSE(store->item("quellarionAppUser").has_value());
    ASSERT_TRUE(store->setItem("quellarionAppUser", kCredentials));
    ASSERT_TRUE(store->setItem("other", Bytes{}));
    EXPECT_EQ(store->item("quellarionAppUser"), kCredentials);
    EXPECT_EQ(store->item("other"), Bytes{});  // present, empty

    // Twelve bytes are replaced by one, so an overwrite that kept the old tail would be noticed.
    ASSERT_TRUE(store->setItem("quellarionAppUser", Bytes{'x'}));
    EXPECT_EQ(store->item("quellarionAppUser"), Bytes{'x'});

    EXPECT_TRUE(store->removeItem("quellarionAppUser"));
    EXPECT_FALSE(store->item("quellarionAppUser").has_value());
    // item() can only say that there is no value; lookup() also gives a state, which has to be
    // Missing after a removal.
    EXPECT_EQ(store->lookup("quellarionAppUser").state, SecureStore::Lookup::State::Missing);
    EXPECT_EQ(store->item("other"), Bytes{});
    EXPECT_TRUE(store->removeItem("never-stored"));  // nothing there counts as removed
    EXPECT_EQ(store->item("other"), Bytes{});
}

TEST_P(SecureStoreContract, EveryByteValueAndLengthSurvives) {
    // Lengths 0..5 cover every padding case of the file's encoding.
    for (std::size_t length = 0; length <= 5; ++length) {
        Bytes value;
        for (std::size_t i = 0; i < length; ++i) {
            // The values wrap past 0xff: length 5 gives fd fe ff 00 01.
            value.push_back(static_cast<std::uint8_t>(0xfd + i));
        }
        // The name stays the same, so each pass also replaces the value of the pass before,
        // starting with one byte over an empty value.
        ASSERT_TRUE(store->setItem("n", value));
        EXPECT_EQ(store->item("n"), value) << length;
    }
    Bytes all;
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<std::uint8_t>(b));
    }
    ASSERT_TRUE(store->setItem("all", all));
    EXPECT_EQ(store->item("all"), all);
}

// The same tests run once per factory. The last lambda turns the case name into the test's suffix,
// where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Stores, SecureStoreContract,
    ::testing::Values(StoreCase{"memory",
                                [](const std::string&) {
                                    return std::make_shared<MemorySecureStore>();
                                }},
                      StoreCase{"file",
                                [](const std::string& dir) {
                                    return std::make_shared<FileSecureStore>(dir + "/secure.json");
                                }}),
    [](const auto& info) { return std::string(info.param.name); });

class FileSecureStoreTest : public ::testing::Test {
  protected:
    testing::TempDir dir;
    // Nothing exists at this path when a test begins, unless the test writes it itself.
    std::string path = dir.file("secure.json");

    // Lists the whole directory, so an unexpected leftover fails the comparison. The order of
    // directory_iterator is unspecified, hence the sort.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The first store is gone before the second opens, so the items can reach it only through the
// file.
TEST_F(FileSecureStoreTest, TheFileIsPrivateReplacedWholeAndReadByANewInstance) {
    {
        FileSecureStore store(path);
        ASSERT_TRUE(store.setItem("quellarionAppUser", kCredentials));
        ASSERT_TRUE(store.setItem("second", Bytes{'2'}));
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file-type bits that st_mode also carries; 0600 leaves reading and writing
    // to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    EXPECT_EQ(entries(), std::vector<std::string>{"secure.json"});

    FileSecureStore reopened(path);
    EXPECT_EQ(reopened.item("quellarionAppUser"), kCredentials);
    EXPECT_EQ(reopened.item("second"), Bytes{'2'});
}

TEST_F(FileSecureStoreTest, AFailedWriteKeepsTheOldFile) {
    FileSecureStore store(path);
    ASSERT_TRUE(store.setItem("quellarionAppUser", kCredentials));
    // A file-size limit makes the write of the new file fail (for root too).
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. While it is
    // ignored, the write returns an error that the store can handle.
    auto* previous = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // may raise the soft one again afterwards.
    rlimit tiny = old;
    tiny.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The 1000-byte value cannot fit in 64 bytes. The result is checked only after the limit is
    // restored, because a failure message sent to a redirected output file would fall under the
    // limit too.
    const bool written = store.setItem("quellarionAppUser", Bytes(1000, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(store.item("quellarionAppUser"), kCredentials);
    EXPECT_EQ(entries(), std::vector<std::string>{"secure.json"});
}

// A process killed in the middle of a write leaves "<file>.XXXXXX" with every
// item in it; the next open removes such files and nothing else.
TEST_F(FileSecureStoreTest, TemporaryFilesOfAKilledWriteAreRemovedWhenTheStoreOpens) {
    const std::string copy = R"({"version":1,"items":{"quellarionAppUser":"c2VjcmV0"}})";
    // The first two names have exactly six characters after "secure.json." and must go. The others
    // must stay: "corrupt-17" is longer, "ab" is shorter, and the last one belongs to another base
    // name.
    for (const char* name : {"secure.json.a1B2c3", "secure.json.ZZZZZZ", "secure.json.corrupt-17",
                             "secure.json.ab", "other.json.a1B2c3"}) {
        dir.write(name, copy);
    }
    FileSecureStore store(path);
    EXPECT_EQ(entries(), (std::vector<std::string>{"other.json.a1B2c3", "secure.json.ab",
                                                   "secure.json.corrupt-17"}));
    // The leftovers held well-formed contents with this item, so a value here would mean that one
    // of them had been taken for the store's own file.
    EXPECT_FALSE(store.item("quellarionAppUser").has_value());
}

TEST_F(FileSecureStoreTest, FilesDamagedWithinOneSecondAreEachKeptUnderTheirOwnName) {
    FileSecureStore store(path);
    // One store stays open while its file is overwritten from outside, so each setItem() has to
    // notice the damage on disk. The passes normally fall within the same second, where a name
    // made from the seconds alone would repeat and lose an earlier file.
    for (const char* junk : {"first damage", "second damage", "third damage"}) {
        dir.write("secure.json", junk);
        ASSERT_TRUE(store.setItem("quellarionAppUser", kCredentials));
    }
    std::vector<std::string> kept;
    for (const auto& name : entries()) {
        // With start position 0, rfind() can match only at the beginning, which makes this a
        // prefix test.
        if (name.rfind("secure.json.corrupt-", 0) == 0) {
            std::ifstream in(dir.file(name));
            kept.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    // entries() sorts by file name, which need not follow the order of the damage, so the contents
    // are sorted before they are compared.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first damage", "second damage", "third damage"}));
}

struct DamagedCase {
    const char* name;
    std::string contents;
};

// The fixture already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class DamagedSecureFile : public FileSecureStoreTest,
                          public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedSecureFile, ReadsAsNoItemAndIsMovedAsideByTheNextChange) {
    dir.write("secure.json", GetParam().contents);
    std::vector<std::string> lines;
    // The callback holds a reference to lines, which is therefore declared before the store and
    // outlives it.
    FileSecureStore store(path, [&](const std::string& l) { lines.push_back(l); });
    EXPECT_FALSE(store.item("quellarionAppUser").has_value());

    // Removing changes nothing: the damaged file stays as it is.
    store.removeItem("quellarionAppUser");
    EXPECT_EQ(entries(), std::vector<std::string>{"secure.json"});

    ASSERT_TRUE(store.setItem("quellarionAppUser", kCredentials));
    EXPECT_EQ(store.item("quellarionAppUser"), kCredentials);
    // "secure.json" is a prefix of the other name and so sorts first, which fixes the meaning of
    // names[0] and names[1].
    const auto names = entries();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "secure.json");
    EXPECT_EQ(names[1].rfind("secure.json.corrupt-", 0), 0u) << names[1];
    // One line for the read, the removal and the change together, and it has to name the file that
    // the damaged contents were moved to.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(names[1]), std::string::npos) << lines[0];
}

// The cases fail at successive depths: no JSON, cut JSON, another version, a wrong type for items
// or for one item, and last the encoded text. There "e*==" has a character outside the alphabet,
// "e=A=" has padding too early, and "eAA" is not a multiple of four long.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedSecureFile,
    ::testing::Values(
        DamagedCase{"empty", ""}, DamagedCase{"notJson", "bplist00\x01\x02"},
        DamagedCase{"truncated", R"({"version":1,"items":{"quellarionAppUser":"eyJ0)"},
        DamagedCase{"otherVersion", R"({"version":2,"items":{"quellarionAppUser":"eA=="}})"},
        DamagedCase{"itemsNotAnObject", R"({"version":1,"items":["eA=="]})"},
        DamagedCase{"itemNotText", R"({"version":1,"items":{"quellarionAppUser":5}})"},
        DamagedCase{"badBase64", R"({"version":1,"items":{"quellarionAppUser":"e*=="}})"},
        DamagedCase{"badPadding", R"({"version":1,"items":{"quellarionAppUser":"e=A="}})"},
        DamagedCase{"badLength", R"({"version":1,"items":{"quellarionAppUser":"eAA"}})"}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------ choice of the store

using testing::ScopedEnv;

TEST(SecureStoreChoice, TheSimulatedRuntimeKeepsItemsInMemory) {
    testing::ScopedRuntime rt;
    auto store = rt.runtime().layer<SecureStore>();
    EXPECT_NE(dynamic_cast<MemorySecureStore*>(store.get()), nullptr);
}

TEST(SecureStoreChoice, WithoutASessionBusLinuxUsesThePrivateFileNeverTheDefaults) {
    // Set before the runtime exists, so that its choice does not depend on the session bus of the
    // machine running the test.
    ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    testing::TempDir dir;
    const std::string data = dir.file("data");
    Runtime::Options o;
    o.startKitThread = false;
    o.dataDirectory = data;
    Runtime rt(o);
    auto store = rt.layer<SecureStore>();
    auto* file = dynamic_cast<FileSecureStore*>(store.get());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fs::path(file->path()).parent_path(), fs::path(data));
    ASSERT_TRUE(store->setItem("quellarionAppUser", kCredentials));
    struct stat st {};
    ASSERT_EQ(::stat(data.c_str(), &st), 0);
    // The test only names this directory; after the first setItem() it must exist and be open to
    // its owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(rt.defaults().contains("quellarionAppUser"));
}

TEST(SecretServiceProbe, ABusThatIsNotThereOrHasNoSecretServiceCountsAsNone) {
    {
        ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
        EXPECT_FALSE(secretServiceAvailable(500ms));
    }
    testing::TempDir dir;
    const std::string socket = dir.file("bus");
    {
        const std::string address = "unix:path=" + socket;
        ScopedEnv deadBus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(secretServiceAvailable(500ms));
        // The bound is well above the 500 ms timeout to allow for a slow machine, yet still
        // catches a probe that hangs.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }

    // A private session bus on which nobody offers the Secret Service.
    const char* daemon = "/usr/bin/dbus-daemon";
    // The checks above need no daemon and have already run, so skipping here gives up only the
    // last one.
    if (::access(daemon, X_OK) != 0) {
        GTEST_SKIP() << "no dbus-daemon";
    }
    const std::string addressArg = "--address=unix:path=" + socket;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The bus ends with this test process, whatever way it ends, and
        // writes nothing into the test's output.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // One read-write descriptor can stand in for standard input, output and error.
        const int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        ::execl(daemon, daemon, "--session", "--nofork", "--nopidfile", addressArg.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Waits at most 200 times 10 ms, about two seconds, for the daemon to create its socket.
    for (int i = 0; i < 200 && !fs::exists(socket); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // Remembered rather than skipped on at once, because the child must first be ended and reaped
    // below.
    const bool started = fs::exists(socket);
    if (started) {
        const std::string address = "unix:path=" + socket;
        ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", address.c_str());
        EXPECT_FALSE(secretServiceAvailable(2000ms));
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!started) {
        GTEST_SKIP() << "the private bus did not start";
    }
}

}  // namespace
}  // namespace quellarion::platform
