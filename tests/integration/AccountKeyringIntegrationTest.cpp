// The account flow with the signed-in user's credentials in a real Secret
// Service (gnome-keyring on a private bus) and the maker-server simulator over
// HTTPS: what a user finds after the host restarts, and what the kit does when
// the keyring is locked or gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "account/QuellarionUser.h"
#include "integration/SimulatedServerKit.h"
#include "platform/DefaultsStore.h"
#include "platform/HttpClient.h"
#include "platform/linux/SecretServiceSecureStore.h"
#include "quellarion/QuellarionLoginManager.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/SecretServiceSession.h"
#include "support/TempDir.h"
#include "unit/account/AccountTestSupport.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using State = platform::SecureStore::Lookup::State;
using Response = QuellarionResponse<ValueMap>;
namespace endpoint = sim::endpoint;
namespace fs = std::filesystem;

class AccountKeyringIntegrationTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const auto why = testing::SecretServiceSession::unavailableReason(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        ASSERT_TRUE(session.start()) << session.log();
        server = testing::startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        account = testing::addAccount(*server, "ann@example.com", "p&ss+word");
        other = testing::addAccount(*server, "bo@example.com", "b0-pass");
        testing::addOwnedRobot(*server, "ABC123", "MU42", account.email);
        startRun();
    }
    void TearDown() override {
        endRun();
        if (server) {
            server->stop();
        }
    }

    // A run of the host: a fresh runtime on the same defaults (the host's
    // database) and a keyring store of the same data directory.
    void startRun() {
        endRun();
        rt = std::make_unique<testing::ScopedRuntime>();
        rt->runtime().setLayer<platform::DefaultsStore>(defaults);
        store = std::make_shared<platform::SecretServiceSecureStore>(
            scope, session.address(), [this](const std::string& l) { storeLines.push_back(l); });
        rt->runtime().setLayer<platform::SecureStore>(store);
        rt->runtime().setLayer<AccountControllerLink>(link);
        testing::configureKitAgainst(*rt, dir, *server, certs);
    }
    void endRun() {
        rt.reset();
        store.reset();
    }

    StatusDictionary signIn(const sim::SimAccount& who) {
        int calls = 0;
        StatusDictionary status;
        QuellarionLoginManager::login(who.email, who.password,
                                      [&](const StatusDictionary& s, const Value&) {
                                          ++calls;
                                          status = s;
                                      });
        EXPECT_TRUE(testing::pumpUntil([&] { return calls > 0; }, 10000ms));
        testing::pumpUntil([] { return false; }, 20ms);
        EXPECT_EQ(calls, 1);
        return status;
    }
    std::optional<QuellarionUser> user() { return detail::LoginManagerInternal::quellarionUser(); }
    // What the keyring holds for this data directory, read by a store of its own.
    platform::SecureStore::Lookup keyringItem() {
        return platform::SecretServiceSecureStore(scope, session.address())
            .lookup(userstore::kUserKey);
    }
    bool aFileHoldsCredentials() const {
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            if (e.path().filename().string().rfind("secure-store", 0) == 0) {
                return true;
            }
        }
        return false;
    }
    bool systemLogSays(const std::string& text) {
        const auto lines = rt->systemLog().lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const auto& l) { return l.text.find(text) != std::string::npos; });
    }
    std::size_t storeLinesSaying(const std::string& text) const {
        return static_cast<std::size_t>(
            std::count_if(storeLines.begin(), storeLines.end(),
                          [&](const auto& l) { return l.find(text) != std::string::npos; }));
    }

    testing::TempDir dir;
    testing::SecretServiceSession session{dir.path()};
    std::string scope = dir.file("data");
    sim::TestCertificates certs;
    std::unique_ptr<sim::MakerServerSimulator> server;
    sim::SimAccount account;
    sim::SimAccount other;
    std::shared_ptr<platform::DefaultsStore> defaults =
        std::make_shared<platform::MemoryDefaultsStore>();
    std::shared_ptr<testing::RecordingControllerLink> link =
        std::make_shared<testing::RecordingControllerLink>();
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::shared_ptr<platform::SecretServiceSecureStore> store;
    std::vector<std::string> storeLines;
};

TEST_F(AccountKeyringIntegrationTest, SignInSurvivesARestartAndSignOutRemovesTheItem) {
    ASSERT_EQ(signIn(account), StatusCode(StatusCode::Case::Success).dictionary());
    const auto serverAccount = server->account(account.email);
    ASSERT_TRUE(serverAccount);
    // The credentials are in the keyring; the defaults record has none.
    ASSERT_EQ(keyringItem().state, State::Found);
    const auto record = defaults->data(userstore::kUserKey);
    ASSERT_TRUE(record);
    const std::string recordText(record->begin(), record->end());
    EXPECT_EQ(recordText.find(serverAccount->token), std::string::npos);
    EXPECT_EQ(recordText.find(serverAccount->refreshToken), std::string::npos);

    startRun();
    EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());
    ASSERT_TRUE(user());
    EXPECT_EQ(user()->email, account.email);
    EXPECT_EQ(user()->token, serverAccount->token);
    EXPECT_EQ(user()->refreshToken, serverAccount->refreshToken);
    // The restored token is the one the server takes.
    auto got = std::make_shared<std::vector<Response>>();
    QuellarionApiManager::request<ValueMap>(
        std::nullopt, std::nullopt, ApiService(ApiService::Case::robotDetailsBySN),
        {{"SERNUM", "ABC123"}}, [got](Response r) { got->push_back(std::move(r)); });
    ASSERT_TRUE(testing::pumpUntil([&] { return !got->empty(); }, 10000ms));
    EXPECT_TRUE((*got)[0].asSuccess());
    const auto sent = server->requests(endpoint::kRobotDetailsBySN);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().header("token"), serverAccount->token);

    EXPECT_TRUE(QuellarionLoginManager::logout());
    EXPECT_EQ(keyringItem().state, State::Missing);
    EXPECT_FALSE(defaults->contains(userstore::kUserKey));
    startRun();
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
    EXPECT_FALSE(aFileHoldsCredentials());
    EXPECT_TRUE(storeLines.empty()) << storeLines.front();
}

// A keyring locked at start (no prompt possible): nobody is signed in for that
// run, nothing is removed, and the next run with the keyring open finds the
// user as before.
TEST_F(AccountKeyringIntegrationTest, ALockedKeyringAtStartSignsNobodyInAndKeepsTheUser) {
    ASSERT_EQ(signIn(account), StatusCode(StatusCode::Case::Success).dictionary());
    ASSERT_TRUE(session.lockDefaultCollection()) << session.log();

    startRun();
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
    EXPECT_FALSE(user());
    EXPECT_TRUE(systemLogSays("no user for this run, the stored user is kept"));
    EXPECT_EQ(storeLinesSaying("cannot be used"), 1u);
    EXPECT_TRUE(defaults->contains(userstore::kUserKey));
    EXPECT_FALSE(aFileHoldsCredentials());

    session.stopService();
    ASSERT_TRUE(session.startService()) << session.log();  // unlocked with the password
    startRun();
    EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());
    EXPECT_EQ(user()->token, server->account(account.email)->token);
}

// Signed in while the keyring is gone: the session lives in memory only; no
// record is left to pair with the previous user's item, which the next run
// with a keyring removes.
TEST_F(AccountKeyringIntegrationTest, SignInWhileTheKeyringIsGoneKeepsTheSessionInMemoryOnly) {
    ASSERT_EQ(signIn(account), StatusCode(StatusCode::Case::Success).dictionary());
    session.killService();

    ASSERT_EQ(signIn(other), StatusCode(StatusCode::Case::Success).dictionary());
    EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());
    EXPECT_EQ(user()->email, other.email);
    EXPECT_EQ(user()->token, server->account(other.email)->token);
    EXPECT_FALSE(defaults->contains(userstore::kUserKey));
    EXPECT_FALSE(aFileHoldsCredentials());
    EXPECT_EQ(storeLinesSaying("cannot be used"), 1u);

    ASSERT_TRUE(session.startService()) << session.log();
    ASSERT_EQ(keyringItem().state, State::Found);  // the first user's, left behind
    startRun();
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
    EXPECT_EQ(keyringItem().state, State::Missing);
}

// Signed out while the keyring is gone: the record goes at once, the item at
// the next run that reaches the keyring.
TEST_F(AccountKeyringIntegrationTest, SignOutWhileTheKeyringIsGoneRemovesTheItemAtTheNextRun) {
    ASSERT_EQ(signIn(account), StatusCode(StatusCode::Case::Success).dictionary());
    session.killService();
    EXPECT_TRUE(QuellarionLoginManager::logout());
    EXPECT_FALSE(defaults->contains(userstore::kUserKey));

    ASSERT_TRUE(session.startService()) << session.log();
    ASSERT_EQ(keyringItem().state, State::Found);
    startRun();
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
    EXPECT_EQ(keyringItem().state, State::Missing);
    EXPECT_FALSE(aFileHoldsCredentials());
}

}  // namespace
}  // namespace quellarion
