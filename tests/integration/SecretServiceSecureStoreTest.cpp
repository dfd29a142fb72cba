// The secure store's keyring implementation against a real Secret Service
// (gnome-keyring on a private D-Bus bus of the test's own).
#include "platform/linux/SecretServiceSecureStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Runtime.h"
#include "platform/SecureStore.h"
#include "support/ScopedEnv.h"
#include "support/SecretServiceSession.h"
#include "support/TempDir.h"

namespace quellarion::platform {
namespace {

using namespace std::chrono_literals;
using State = SecureStore::Lookup::State;
namespace fs = std::filesystem;

const Bytes kCredentials = {'b', 'p', 'l', 'i', 's', 't', 0x00, 0xff, 0x80, '\n', 0x01};

Bytes everyByte() {
    Bytes all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<std::uint8_t>(b));
    }
    return all;
}

// How long a call took, and what it returned.
template <class F>
auto timed(std::chrono::steady_clock::duration& took, F f) {
    const auto started = std::chrono::steady_clock::now();
    auto result = f();
    took = std::chrono::steady_clock::now() - started;
    return result;
}

class SecretServiceSecureStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto why = testing::SecretServiceSession::unavailableReason(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(session.start()) << session.log();
    }

    std::shared_ptr<SecretServiceSecureStore> makeStore(
        const std::string& scope,
        std::chrono::milliseconds bound = SecretServiceSecureStore::kCallBound) {
        return std::make_shared<SecretServiceSecureStore>(
            scope, session.address(), [this](const std::string& l) { lines.push_back(l); }, bound);
    }
    std::size_t linesContaining(const std::string& text) const {
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(),
                          [&](const auto& l) { return l.find(text) != std::string::npos; }));
    }

    testing::TempDir dir;
    testing::SecretServiceSession session{dir.path()};
    std::string scope = dir.file("data");
    std::vector<std::string> lines;
};

TEST_F(SecretServiceSecureStoreTest, ItemsAreStoredReadReplacedAndRemovedInTheKeyring) {
    auto store = makeStore(scope);
    EXPECT_EQ(store->lookup("quellarionAppUser").state, State::Missing);
    ASSERT_TRUE(store->setItem("quellarionAppUser", kCredentials));
    ASSERT_TRUE(store->setItem("all", everyByte()));
    ASSERT_TRUE(store->setItem("empty", Bytes{}));
    EXPECT_EQ(store->item("quellarionAppUser"), kCredentials);

    ASSERT_TRUE(store->setItem("quellarionAppUser", Bytes{'x'}));
    EXPECT_EQ(store->item("quellarionAppUser"), Bytes{'x'});

    // In the service's persistent collection: a new connection after the
    // service restarted on the same keyrings reads what was written.
    session.stopService();
    ASSERT_TRUE(session.startService()) << session.log();
    auto reopened = makeStore(scope);
    EXPECT_EQ(reopened->item("quellarionAppUser"), Bytes{'x'});
    EXPECT_EQ(reopened->item("all"), everyByte());
    const auto empty = reopened->lookup("empty");
    EXPECT_EQ(empty.state, State::Found);
    EXPECT_EQ(empty.value, Bytes{});

    EXPECT_TRUE(reopened->removeItem("quellarionAppUser"));
    EXPECT_EQ(reopened->lookup("quellarionAppUser").state, State::Missing);
    EXPECT_EQ(store->lookup("quellarionAppUser").state, State::Missing);
    EXPECT_TRUE(reopened->removeItem("never-stored"));  // nothing there counts as removed
    EXPECT_EQ(reopened->item("all"), everyByte());
    // Nothing failed, so nothing was logged.
    EXPECT_TRUE(lines.empty()) << lines.front();
}

TEST_F(SecretServiceSecureStoreTest, TheItemsOfTwoDataDirectoriesAreKeptApart) {
    auto first = makeStore(dir.file("first"));
    auto second = makeStore(dir.file("second"));
    ASSERT_TRUE(first->setItem("quellarionAppUser", Bytes{'1'}));
    EXPECT_EQ(second->lookup("quellarionAppUser").state, State::Missing);
    ASSERT_TRUE(second->setItem("quellarionAppUser", Bytes{'2'}));
    EXPECT_EQ(first->item("quellarionAppUser"), Bytes{'1'});
    EXPECT_EQ(second->item("quellarionAppUser"), Bytes{'2'});

    ASSERT_TRUE(first->removeItem("quellarionAppUser"));
    EXPECT_EQ(first->lookup("quellarionAppUser").state, State::Missing);
    EXPECT_EQ(second->item("quellarionAppUser"), Bytes{'2'});
}

// With no prompt possible (nobody on the bus shows one), an item of a locked
// collection reads as unavailable, never as missing, and the failure is logged
// once however many calls fail.
TEST_F(SecretServiceSecureStoreTest, ALockedCollectionReadsAsUnavailableAndRefusesWrites) {
    auto store = makeStore(scope);
    ASSERT_TRUE(store->setItem("quellarionAppUser", kCredentials));
    ASSERT_TRUE(session.lockDefaultCollection()) << session.log();

    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(timed(took, [&] { return store->lookup("quellarionAppUser").state; }),
              State::Unavailable);
    EXPECT_LT(took, SecretServiceSecureStore::kCallBound);
    EXPECT_FALSE(store->item("quellarionAppUser").has_value());
    EXPECT_FALSE(store->setItem("quellarionAppUser", Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(store->lookup("never-stored").state, State::Missing)
        << "a locked collection still lists what it holds";
    EXPECT_EQ(linesContaining("cannot be used"), 1u);

    // Unlocked again (the service restarted with the password): the item is
    // there as it was and the store says so.
    session.stopService();
    ASSERT_TRUE(session.startService()) << session.log();
    EXPECT_EQ(store->item("quellarionAppUser"), kCredentials);
    EXPECT_EQ(linesContaining("answers again"), 1u);
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("bplist"), std::string::npos) << l;
    }
}

// A service that keeps its name but answers nothing: every call gives up at
// the store's bound; once it answers again, so does the store.
TEST_F(SecretServiceSecureStoreTest, AServiceThatStopsAnsweringFailsEachCallWithinTheBound) {
    constexpr auto bound = 600ms;
    // The first call opens the session with the service (a key exchange),
    // which may take longer than the short bound on a busy machine; the
    // session is shared by every store of the process while one is alive.
    auto opener = makeStore(scope);
    ASSERT_TRUE(opener->setItem("quellarionAppUser", kCredentials));
    auto store = makeStore(scope, bound);
    ASSERT_EQ(store->item("quellarionAppUser"), kCredentials);
    session.pauseService();

    struct Row {
        const char* name;
        std::function<bool()> failed;
    };
    const std::vector<Row> rows = {
        {"read", [&] { return store->lookup("quellarionAppUser").state == State::Unavailable; }},
        {"write", [&] { return !store->setItem("other", Bytes{'o'}); }},
        {"remove", [&] { return !store->removeItem("quellarionAppUser"); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::chrono::steady_clock::duration took{};
        EXPECT_TRUE(timed(took, row.failed));
        EXPECT_GE(took, bound - 50ms);
        EXPECT_LT(took, bound + 2000ms);
    }
    EXPECT_EQ(linesContaining("cannot be used"), 1u);

    session.resumeService();
    // The service works through the calls the bus queued meanwhile (the
    // removal among them may land); then the store answers again.
    SecureStore::Lookup after{State::Unavailable, {}};
    for (int i = 0; i < 10 && after.state == State::Unavailable; ++i) {
        after = store->lookup("quellarionAppUser");
    }
    ASSERT_NE(after.state, State::Unavailable);
    if (after.state == State::Found) {
        EXPECT_EQ(after.value, kCredentials);
    }
    EXPECT_TRUE(store->setItem("quellarionAppUser", Bytes{'b', 'a', 'c', 'k'}));
    EXPECT_EQ(store->item("quellarionAppUser"), (Bytes{'b', 'a', 'c', 'k'}));
    EXPECT_EQ(linesContaining("answers again"), 1u);
}

// A service that went away between calls: the next calls fail at once (the
// bus knows nobody owns the name), and the same store works again as soon as
// a service is back.
TEST_F(SecretServiceSecureStoreTest, AServiceThatVanishedFailsAtOnceAndIsUsedAgainWhenBack) {
    auto store = makeStore(scope);
    ASSERT_TRUE(store->setItem("quellarionAppUser", kCredentials));
    session.killService();

    std::chrono::steady_clock::duration took{};
    EXPECT_EQ(timed(took, [&] { return store->lookup("quellarionAppUser").state; }),
              State::Unavailable);
    EXPECT_LT(took, 2s);
    EXPECT_FALSE(store->setItem("quellarionAppUser", Bytes{'n'}));
    EXPECT_FALSE(store->removeItem("quellarionAppUser"));
    EXPECT_EQ(linesContaining("cannot be used"), 1u);

    ASSERT_TRUE(session.startService()) << session.log();
    EXPECT_EQ(store->item("quellarionAppUser"), kCredentials);
    EXPECT_TRUE(store->setItem("quellarionAppUser", Bytes{'n'}));
    EXPECT_EQ(makeStore(scope)->item("quellarionAppUser"), Bytes{'n'});
    EXPECT_EQ(linesContaining("answers again"), 1u);
}

// ------------------------------------------------------ choice of the store

struct ChoiceCase {
    const char* name;
    bool serviceRunning;
    bool keyring;  // else the private file
};

void PrintTo(const ChoiceCase& c, std::ostream* os) {
    *os << c.name;
}

class SecureStoreChoiceOnABus : public SecretServiceSecureStoreTest,
                                public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(SecureStoreChoiceOnABus, TheKeyringWhenTheBusOffersOneElseTheFileAndTheChoiceStays) {
    if (!GetParam().serviceRunning) {
        session.stopService();  // the bus stays, with nobody owning the name
    }
    testing::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", session.address().c_str());
    Runtime::Options o;
    o.startKitThread = false;
    o.dataDirectory = scope;
    Runtime rt(o);
    auto store = rt.layer<SecureStore>();
    auto* keyring = dynamic_cast<SecretServiceSecureStore*>(store.get());
    ASSERT_EQ(keyring != nullptr, GetParam().keyring);
    ASSERT_EQ(dynamic_cast<FileSecureStore*>(store.get()) != nullptr, !GetParam().keyring);
    ASSERT_TRUE(store->setItem("quellarionAppUser", kCredentials));
    if (!keyring) {
        return;
    }
    EXPECT_EQ(keyring->busAddress(), session.address());
    EXPECT_FALSE(fs::exists(scope + "/secure-store.json"));

    // The service goes away: the runtime keeps its store, which fails rather
    // than write the credentials anywhere else.
    session.killService();
    EXPECT_FALSE(store->setItem("quellarionAppUser", Bytes{'n'}));
    EXPECT_EQ(rt.layer<SecureStore>(), store);
    EXPECT_FALSE(fs::exists(scope + "/secure-store.json"));
    ASSERT_TRUE(session.startService()) << session.log();
    EXPECT_EQ(store->item("quellarionAppUser"), kCredentials);
}

INSTANTIATE_TEST_SUITE_P(Buses, SecureStoreChoiceOnABus,
                         ::testing::Values(ChoiceCase{"serviceOnTheBus", true, true},
                                           ChoiceCase{"busWithoutTheService", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quellarion::platform
