// The account layer with the real HTTP client against the maker-server
// simulator over HTTPS on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"
#include "integration/SimulatedServerKit.h"
#include "platform/HttpClient.h"
#include "quellarion/QuellarionLoginManager.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"
#include "unit/account/AccountTestSupport.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using sim::MakerServerSimulator;
using sim::ScriptedReply;
using Response = QuellarionResponse<ValueMap>;
namespace endpoint = sim::endpoint;

// What one completion delivered. The test and the callback share it through a shared_ptr. calls
// starts at 0, so waiting for a value above 0 means the completion has run, and a value of 2 shows
// that it ran twice.
struct Answer {
    int calls = 0;
    StatusDictionary status;
    Value user;
};

// A configured kit whose REST host is the simulator, trusted through a CA made
// for the test.
class AccountIntegrationTest : public ::testing::Test {
  protected:
    // The server, its certificate files and the account come first, because the kit is configured
    // from the server and needs the CA file to reach it. A failed ASSERT here ends the set-up, and
    // gtest then skips the test body.
    void SetUp() override {
        server = testing::startHttpsServer(dir, certs);
        ASSERT_TRUE(server);
        sim::SimAccount a;
        a.email = "ann@example.com";
        // The & and the + have a meaning of their own in a form body. Sent unescaped, this
        // password would reach the server as "p" followed by a second field.
        a.password = "p&ss+word";
        a.firstName = "Ann";
        a.lastName = "Lee";
        // A copy taken at set-up, used for the e-mail and the password. The server issues tokens
        // at sign-in, so tests read those again through server->account().
        account = server->addAccount(a);
        testing::addOwnedRobot(*server, "ABC123", "MU42", a.email);

        rt = std::make_unique<testing::ScopedRuntime>();
        // Both layers are objects the fixture holds, so a test that builds a second runtime can
        // install the same ones again.
        rt->runtime().setLayer<platform::SecureStore>(secure);
        rt->runtime().setLayer<AccountControllerLink>(link);
        configureKit();
        // The simulator's certificate is signed by an authority made for this test. Without this
        // file the client refuses the connection, so it must be set before the first request.
        rt->runtime().layer<platform::HttpClient>()->setCaFile(certs.caFile);
    }
    // The runtime goes first, while the server still answers, so no kit is left talking to a
    // stopped server. A test that stops the server itself makes this a second stop(), which must
    // be accepted.
    void TearDown() override {
        rt.reset();
        server->stop();
    }
    // Leaves the CA file alone: whoever builds a runtime sets it afterwards, which lets the TLS
    // test choose a different authority.
    void configureKit() { testing::configureKitAgainst(*rt, dir, *server); }

    // The completion holds its own reference, so one that runs late still writes to a living
    // Answer. A second run overwrites the status and the user and shows in calls alone, which is
    // why await() checks the count.
    QuellarionLoginManager::AccountCompletion into(const std::shared_ptr<Answer>& answer) {
        return [answer](const StatusDictionary& status, const Value& user) {
            ++answer->calls;
            answer->status = status;
            answer->user = user;
        };
    }
    // Waits (bounded) for the completion, then a little longer to catch a second one.
    void await(const std::shared_ptr<Answer>& answer) {
        // When the 10 seconds pass without a completion, this ASSERT leaves just the helper. The
        // calling test goes on with an Answer that still has its initial values.
        ASSERT_TRUE(testing::pumpUntil([&] { return answer->calls > 0; }, 10000ms));
        // The condition is never true, so the queues are pumped for the whole 20 ms.
        testing::pumpUntil([] { return false; }, 20ms);
        EXPECT_EQ(answer->calls, 1);
    }
    // Returns after the completion has run. It does not check the status itself, so a caller that
    // depends on success sees a refusal in the returned Answer or in its own later checks.
    std::shared_ptr<Answer> signIn() {
        auto answer = std::make_shared<Answer>();
        QuellarionLoginManager::login(account.email, account.password, into(answer));
        await(answer);
        return answer;
    }
    // Sends the request and returns at once, so a test can have several calls in flight. Each
    // completion appends its response: an empty vector means still waiting, and a size of 1 means
    // exactly one completion.
    std::shared_ptr<std::vector<Response>> call(ApiService type, ValueMap params = {}) {
        auto out = std::make_shared<std::vector<Response>>();
        QuellarionApiManager::request<ValueMap>(
            std::nullopt, std::nullopt, type, params,
            [out](Response r) { out->push_back(std::move(r)); });
        return out;
    }
    // Returns the outcome instead of asserting, so that ASSERT_TRUE around it ends the test
    // itself. The result is taken before the extra 20 ms, which are there to let an unwanted
    // second completion arrive.
    bool settle(const std::function<bool()>& done) {
        bool ok = testing::pumpUntil(done, 10000ms);
        testing::pumpUntil([] { return false; }, 20ms);
        return ok;
    }
    // Replaces the stored user's access token, so that user calls get HTTP 401.
    void staleToken(std::optional<std::string> refreshToken = std::nullopt) {
        // Needs a signed-in user, because the optional is dereferenced unchecked. The change is
        // made on the client side alone: the server keeps the token it issued, and the mismatch is
        // what it refuses. With no argument the refresh token stays valid and a refresh can
        // succeed; passing a wrong one makes the refresh fail too.
        auto user = *detail::LoginManagerInternal::quellarionUser();
        user.token = "stale";
        if (refreshToken) {
            user.refreshToken = *refreshToken;
        }
        detail::LoginManagerInternal::setQuellarionUser(user);
    }
    // Brings the three kinds of response to one dictionary so that tests can compare them
    // directly. A response that is neither kind of failure yields the Success dictionary, so
    // comparing with a failure also catches an unexpected success.
    static StatusDictionary dictOf(const Response& r) {
        if (auto* f = r.asFail()) {
            return f->error.statusDictionary();
        }
        if (auto* f = r.asFailWithObject()) {
            return f->status.dictionary();
        }
        return StatusCode(StatusCode::Case::Success).dictionary();
    }

    // Members are destroyed in reverse order, so the directory, declared first, outlives the
    // server and the runtime that were set up with it.
    testing::TempDir dir;
    sim::TestCertificates certs;
    std::unique_ptr<MakerServerSimulator> server;
    sim::SimAccount account;
    std::unique_ptr<testing::ScopedRuntime> rt;
    std::shared_ptr<testing::MemorySecureStore> secure =
        std::make_shared<testing::MemorySecureStore>();
    std::shared_ptr<testing::RecordingControllerLink> link =
        std::make_shared<testing::RecordingControllerLink>();
};

// ---------------------------------------------------------------- sign-in flows

TEST_F(AccountIntegrationTest, EverySignInFlowSendsItsFormAndSignsTheUserIn) {
    // start hides the differing parameter lists of the sign-in calls, so one loop can run them
    // all. email names the account the server must hold afterwards.
    struct Row {
        const char* name;
        std::function<void(QuellarionLoginManager::AccountCompletion)> start;
        const char* path;
        std::vector<std::pair<std::string, std::string>> form;  // as the server decoded it
        std::string email;
    };
    const std::vector<Row> rows = {
        {"login",
         [](auto c) { QuellarionLoginManager::login("ann@example.com", "p&ss+word", c); },
         endpoint::kLogin,
         {{"Email", "ann@example.com"}, {"password", "p&ss+word"}},
         "ann@example.com"},
        {"register",
         [](auto c) {
             // Sent unescaped, "a=b&c" would be split at the & and arrive as the password "a=b"
             // and a stray field "c". The single bool passed here goes with two expected fields,
             // terms and Newsletter, both "true".
             QuellarionLoginManager::registerUser("Bo", "Ng", "bo@example.com", "a=b&c", true, "fr",
                                                  c);
         },
         endpoint::kRegister,
         {{"Email", "bo@example.com"},
          {"FirstName", "Bo"},
          {"LastName", "Ng"},
          {"password", "a=b&c"},
          {"Language", "fr"},
          {"terms", "true"},
          {"Newsletter", "true"}},
         "bo@example.com"},
        {"partner",
         [](auto c) {
             // The space, the + and the / test the escaping: a bare + in a form body decodes as a
             // space, so "acc+1" would arrive as "acc 1".
             QuellarionLoginManager::connectWithOrvelan("cy@example.com", "sess 1", "acc+1",
                                                        "sec/1", c);
         },
         endpoint::kConnectWithOrvelan,
         {{"emailId", "cy@example.com"},
          {"sessionToken", "sess 1"},
          {"accessKey", "acc+1"},
          {"secretKey", "sec/1"}},
         "cy@example.com"},
        {"social",
         [](auto c) {
             QuellarionLoginManager::connectWithSocial("di@example.com", "gplus", "Di", "Ox", "tk",
                                                       c);
         },
         endpoint::kConnectWithSocial,
         {{"Email", "di@example.com"},
          {"Provider", "gplus"},
          {"FirstName", "Di"},
          {"LastName", "Ox"},
          {"Token", "tk"}},
         "di@example.com"},
        {"apple",
         [](auto c) {
             // The field names differ from one endpoint to the next, in case as well: UserEmail
             // and firstName here, Email and FirstName for the social sign-in. The comparison is
             // exact, so they must not be unified.
             QuellarionLoginManager::connectWithApple("ed@example.com", "ed", "Ed", "Po", "idt", c);
         },
         endpoint::kConnectWithApple,
         {{"UserEmail", "ed@example.com"},
          {"UserName", "ed"},
          {"firstName", "Ed"},
          {"lastName", "Po"},
          {"IdentityToken", "idt"}},
         "ed@example.com"},
    };
    // The rows share one runtime and nobody signs out in between, so from the second row on a user
    // is already stored. Comparing both tokens with the server's account shows that the new row's
    // user has replaced the earlier one.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto answer = std::make_shared<Answer>();
        row.start(into(answer));
        await(answer);
        EXPECT_EQ(answer->status, StatusCode(StatusCode::Case::Success).dictionary());

        auto received = server->requests(row.path);
        // Each row has a path of its own, so the count is 1 even though the recorded requests are
        // not cleared between rows.
        ASSERT_EQ(received.size(), 1u);
        auto form = received[0].form;
        // Both sides are sorted, so the order of the fields in the body does not matter, while a
        // missing, extra or repeated field still fails.
        std::sort(form.begin(), form.end());
        auto expected = row.form;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(form, expected);
        EXPECT_EQ(received[0].header("AppKey"), "app-key-1");
        // A sign-in goes out without an access token, even when the user of the previous row is
        // still signed in.
        EXPECT_FALSE(received[0].header("token").has_value());

        auto serverAccount = server->account(row.email);
        ASSERT_TRUE(serverAccount);
        ASSERT_TRUE(answer->user.map());
        EXPECT_EQ(*answer->user.map()->find("token"), Value(serverAccount->token));
        EXPECT_EQ(*answer->user.map()->find("email"), Value(row.email));
        EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());
        EXPECT_EQ(detail::LoginManagerInternal::quellarionUser()->refreshToken,
                  serverAccount->refreshToken);
    }
    // The partner's access key reached the server intact.
    EXPECT_EQ(server->account("cy@example.com")->accessKey, "acc+1");
}

// The user dictionary a sign-in hands the host: the server's field names, each
// key present, in the documented order, the credentials included.
TEST_F(AccountIntegrationTest, SignInHandsTheHostTheDocumentedKeys) {
    // The texts all differ, so two fields swapped on the way would show. id, securityStamp, appKey
    // and newsletter are set as well but are missing from the expected dictionary, so the exact
    // comparison fails if one of them reaches the host.
    sim::SimAccount rich;
    rich.email = "fay@example.com";
    rich.password = "pw";
    rich.firstName = "Fay";
    rich.lastName = "Oz";
    rich.language = "fr";
    rich.phone = "555-0100";
    rich.id = "id-7";
    rich.securityStamp = "stamp-1";
    rich.location = "32.1,34.8";
    rich.mobToken = "mob-1";
    rich.appKey = "ak-1";
    rich.sernum = "T4460MXK21";
    rich.robotName = "Pool one";
    rich.newsletter = true;
    rich.isReg = false;
    server->addAccount(rich);

    auto answer = std::make_shared<Answer>();
    QuellarionLoginManager::login(rich.email, rich.password, into(answer));
    await(answer);
    ASSERT_EQ(answer->status, StatusCode(StatusCode::Case::Success).dictionary());
    ASSERT_TRUE(answer->user.map());
    const auto issued = server->account(rich.email);  // the tokens of this sign-in
    ASSERT_TRUE(issued);
    const ValueMap expected{{"email", "fay@example.com"},
                            {"firstName", "Fay"},
                            {"lastName", "Oz"},
                            {"robotName", "Pool one"},
                            {"robotSN", "T4460MXK21"},
                            {"phone", "555-0100"},
                            {"mob_token", "mob-1"},
                            {"token", issued->token},
                            {"refresh_token", issued->refreshToken},
                            {"Language", "fr"},
                            {"isReg", false},
                            {"location", "32.1,34.8"}};
    // The JSON texts are compared, so the order of the keys counts as well as their values.
    EXPECT_EQ(answer->user.json(), Value(expected).json());
    EXPECT_FALSE(issued->token.empty());

    // A partner account adds its access key, before "Language".
    auto partner = std::make_shared<Answer>();
    // This account was not added beforehand; the sign-in creates it with few details, yet the
    // other keys must still be there. The first account had no access key and its dictionary had
    // 12 keys, with none for it; this one has 13.
    QuellarionLoginManager::connectWithOrvelan("cy@example.com", "sess", "acc-1", "sec",
                                               into(partner));
    await(partner);
    ASSERT_TRUE(partner->user.map());
    std::vector<std::string> keys;
    for (const auto& [key, value] : *partner->user.map()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys,
              (std::vector<std::string>{"email", "firstName", "lastName", "robotName", "robotSN",
                                        "phone", "mob_token", "token", "refresh_token", "accessKey",
                                        "Language", "isReg", "location"}));
    EXPECT_EQ(*partner->user.map()->find("accessKey"), Value("acc-1"));
}

TEST_F(AccountIntegrationTest, RefusedSignInAndTheSmallerFlowsReportTheirStatus) {
    auto wrong = std::make_shared<Answer>();
    QuellarionLoginManager::login(account.email, "wrong", into(wrong));
    await(wrong);
    EXPECT_EQ(wrong->status,
              StatusCode(StatusCode::Case::UserNameOfPasswordAreIncorrect).dictionary());
    // A refusal hands over a null user and stores nobody, so the kit stays signed out.
    EXPECT_TRUE(wrong->user.isNull());
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());

    struct Row {
        std::string email;
        StatusCode::Case status;
    };
    // Success means that the address is free. An address with an account is reported through the
    // failure status EmailAlreadyExists.
    for (const auto& row :
         std::vector<Row>{{"ann@example.com", StatusCode::Case::EmailAlreadyExists},
                          {"nobody@example.com", StatusCode::Case::Success}}) {
        auto got = std::make_shared<Answer>();
        // This completion takes a status and no user, so into() does not fit and the Answer is
        // filled by hand.
        QuellarionLoginManager::isEmailExists(row.email, [got](const StatusDictionary& s) {
            ++got->calls;
            got->status = s;
        });
        await(got);
        EXPECT_EQ(got->status, StatusCode(row.status).dictionary()) << row.email;
    }

    auto sent = std::make_shared<Answer>();
    QuellarionLoginManager::forgotPassword(account.email, into(sent));
    await(sent);
    EXPECT_EQ(sent->status, StatusCode(StatusCode::Case::Success).dictionary());
    ASSERT_TRUE(sent->user.map());
    EXPECT_EQ(*sent->user.map()->find("MailSent"), Value(true));

    auto notSent = std::make_shared<Answer>();
    QuellarionLoginManager::forgotPassword("nobody@example.com", into(notSent));
    await(notSent);
    // An address without an account gets a status of its own, not the general request error.
    EXPECT_EQ(notSent->status, StatusCode(StatusCode::Case::ForgorPasswordNotSent).dictionary());
}

// ---------------------------------------------------------------- replies

TEST_F(AccountIntegrationTest, EveryKindOfReplyReachesTheCallerAsItsResult) {
    // kind names the alternative the response must hold. hasData is compared for success and
    // withObject; a plain failure is judged by its dictionary alone.
    struct Row {
        const char* name;
        ScriptedReply reply;
        enum { success, withObject, fail } kind;
        StatusDictionary dict;  // empty: only the request-error key is checked
        bool hasData;
    };
    const std::string unknown = StatusCode(StatusCode::Case::unknownStatus).description();
    // The status must be a text: "1" is success, while the number 1 counts as missing and gives
    // "-99". The Alert text is appended to the description, so "-7" with "taken" ends in " -
    // taken"; without an Alert the ending is " - Error". "-9" and "-13" take the form with an
    // object whether or not data came. The HTTP status outranks the body: a 500 fails although its
    // Status says "1".
    const std::vector<Row> rows = {
        {"success with data",
         ScriptedReply::withStatus("1", {}, R"({"a":"b"})"),
         Row::success,
         {},
         true},
        {"success alone", ScriptedReply::withStatus("1"), Row::success, {}, false},
        {"wrong password", ScriptedReply::withStatus("-9", "no"), Row::withObject,
         StatusCode(StatusCode::Case::UserNameOfPasswordAreIncorrect).dictionary(), false},
        {"free motor unit", ScriptedReply::withStatus("-13", {}, R"({"x":1})"), Row::withObject,
         StatusCode(StatusCode::Case::FreeMu).dictionary(), true},
        {"other status",
         ScriptedReply::withStatus("-7", "taken"),
         Row::fail,
         {{"-7", StatusCode(StatusCode::Case::EmailAlreadyExists).description() + " - taken"}},
         false},
        {"status missing",
         ScriptedReply::raw(R"({"Alert":"hm"})"),
         Row::fail,
         {{"-99", unknown + " - hm"}},
         false},
        {"status a number",
         ScriptedReply::raw(R"({"Status":1})"),
         Row::fail,
         {{"-99", unknown + " - Error"}},
         false},
        {"not an object",
         ScriptedReply::raw("[1,2]"),
         Row::fail,
         {{"-99", unknown + " - Error"}},
         false},
        {"not JSON", ScriptedReply::notJson(), Row::fail, {}, false},
        {"server error", ScriptedReply::http(500, R"({"Status":"1"})"), Row::fail, {}, false},
    };
    // Marks the refresh as already tried, so the rows test the mapping of the reply alone. The
    // time-out test further down shows a reply with HTTP 200 starting a refresh while the mark is
    // clear.
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // One scripted reply for the one call below, so no row leaves a reply behind for the next.
        server->script(endpoint::kIsEmailExists, row.reply);
        auto got = call(ApiService(ApiService::Case::isEmailExists), {{"Email", "x%40y.z"}});
        ASSERT_TRUE(settle([&] { return !got->empty(); }));
        ASSERT_EQ(got->size(), 1u);
        const Response& r = (*got)[0];
        switch (row.kind) {
            case Row::success:
                ASSERT_TRUE(r.asSuccess());
                EXPECT_EQ(r.asSuccess()->data.has_value(), row.hasData);
                break;
            case Row::withObject:
                ASSERT_TRUE(r.asFailWithObject());
                EXPECT_EQ(r.asFailWithObject()->data.has_value(), row.hasData);
                break;
            case Row::fail:
                ASSERT_TRUE(r.asFail());
                break;
        }
        if (row.dict.empty()) {
            if (row.kind == Row::fail) {
                // Replies that are no JSON and HTTP errors share the key "-1000" with failures of
                // the connection. Their text is left unchecked.
                EXPECT_EQ(dictOf(r).count("-1000"), 1u);
            }
        } else {
            EXPECT_EQ(dictOf(r), row.dict);
        }
    }
}

TEST_F(AccountIntegrationTest, ServerThatIsGoneFailsAsARequestErrorAndKeepsTheUser) {
    // Also stores the user that the failed sign-in below must leave in place.
    signIn();  // the server is serving before it is stopped
    server->stop();
    auto answer = std::make_shared<Answer>();
    QuellarionLoginManager::login(account.email, account.password, into(answer));
    await(answer);
    ASSERT_EQ(answer->status.count("-1000"), 1u);
    // The transport's own text, as the header documents it.
    EXPECT_EQ(answer->status.at("-1000").rfind("Optional(Couldn't connect to server", 0), 0u)
        << answer->status.at("-1000");
    EXPECT_TRUE(answer->user.isNull());
    // A sign-in that could not reach the server does not sign out the user who was there before.
    EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());
}

// ---------------------------------------------------------------- refresh and replay

TEST_F(AccountIntegrationTest, ThreeRefusedCallsShareOneRefreshAndReplayWithTheNewToken) {
    signIn();
    staleToken();
    // Read before the refresh, which stores new tokens, because the refresh request must carry the
    // one held until then.
    const std::string refreshToken = detail::LoginManagerInternal::quellarionUser()->refreshToken;
    // The refresh is held so that all three calls are refused before it ends.
    server->script(endpoint::kRefreshToken, ScriptedReply::heldUntilReleased());
    std::vector<std::shared_ptr<std::vector<Response>>> results;
    // Each call is sent once the one before it is parked: after "B" the test waits for a pending
    // count of 2. So the first three requests the server records are the refused ones, and indexes
    // 3 to 5 are the replays.
    for (const char* serial : {"A", "B", "C"}) {
        results.push_back(
            call(ApiService(ApiService::Case::robotDetailsBySN), {{"SERNUM", serial}}));
        const std::size_t parked = results.size();
        ASSERT_TRUE(settle([&] { return QuellarionApiManager::pendingAPICallCount() == parked; }));
    }
    // A parked call does not prove that the refresh has reached the server, so the test waits for
    // it before letting the held reply go.
    ASSERT_TRUE(server->waitForRequests(endpoint::kRefreshToken, 1));
    server->release();
    ASSERT_TRUE(settle([&] {
        for (const auto& r : results) {
            if (r->empty()) {
                return false;
            }
        }
        return true;
    }));

    auto refreshes = server->requests(endpoint::kRefreshToken);
    ASSERT_EQ(refreshes.size(), 1u);
    EXPECT_EQ(refreshes[0].field("refresh_token"), refreshToken);
    // Read after the refresh, so it is the token the server issued last. The stored user and the
    // replays must carry the same one.
    const std::string newToken = server->account(account.email)->token;
    EXPECT_EQ(detail::LoginManagerInternal::quellarionUser()->token, newToken);

    auto received = server->requests(endpoint::kRobotDetailsBySN);
    // Three refused calls and three replays; a seventh would mean that something was sent twice.
    ASSERT_EQ(received.size(), 6u);
    std::vector<std::string> replayed;
    for (std::size_t i = 3; i < 6; ++i) {
        replayed.push_back(received[i].field("SERNUM").value_or("?"));
        EXPECT_EQ(received[i].header("token"), newToken);
    }
    // The client sends them newest first (the unit tests check that order); over
    // parallel connections they may arrive in any order.
    std::sort(replayed.begin(), replayed.end());
    EXPECT_EQ(replayed, (std::vector<std::string>{"A", "B", "C"}));
    const StatusDictionary failure = QuellarionApiManager::refreshFailure().statusDictionary();
    for (const auto& r : results) {
        ASSERT_EQ(r->size(), 1u);
        // SetUp adds no robot under these serials, so the replay's answer need not be a success.
        // What matters is that it is not the shared refresh failure.
        EXPECT_NE(dictOf((*r)[0]), failure);  // each got its replay's own answer
    }
    EXPECT_EQ(QuellarionApiManager::pendingAPICallCount(), 0u);
}

TEST_F(AccountIntegrationTest, RefusedRefreshSignsOutAndFailsTheWaitingCalls) {
    signIn();
    // Now neither token matches the server: the stale access token gets the calls refused, and the
    // wrong refresh token makes the renewal fail as well.
    staleToken("not-the-current-refresh-token");
    auto first = call(ApiService(ApiService::Case::robotDetailsBySN), {{"SERNUM", "ABC123"}});
    // Both calls are issued before the test waits for a reply, and the single refresh must settle
    // them both with the same failure.
    auto second = call(ApiService(ApiService::Case::getFeatures), {{"Sernum", "ABC123"}});
    ASSERT_TRUE(settle([&] { return !first->empty() && !second->empty(); }));
    const StatusDictionary failure = QuellarionApiManager::refreshFailure().statusDictionary();
    EXPECT_EQ(dictOf((*first)[0]), failure);
    EXPECT_EQ(dictOf((*second)[0]), failure);
    ASSERT_EQ(failure.count("-101"), 1u);
    // The text is matched letter for letter, so a change to the message needs the same change
    // here.
    EXPECT_NE(failure.at("-101").find("token expiered"), std::string::npos);
    EXPECT_EQ(server->count(endpoint::kRefreshToken), 1u);
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
    // Signing out also removes the stored record, so the user does not come back at the next
    // start.
    EXPECT_FALSE(rt->defaults().contains(userstore::kUserKey));
}

TEST_F(AccountIntegrationTest, ReplayRefusedAgainFailsWithoutAnotherRefresh) {
    signIn();
    // The call and its replay are both refused.
    server->script(endpoint::kRobotDetailsBySN, ScriptedReply::http(401), 2);
    auto got = call(ApiService(ApiService::Case::robotDetailsBySN), {{"SERNUM", "ABC123"}});
    ASSERT_TRUE(settle([&] { return !got->empty(); }));
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ(dictOf((*got)[0]), QuellarionApiManager::refreshFailure().statusDictionary());
    EXPECT_EQ(server->count(endpoint::kRobotDetailsBySN), 2u);
    EXPECT_EQ(server->count(endpoint::kRefreshToken), 1u);
    EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());  // the refresh itself succeeded
}

TEST_F(AccountIntegrationTest, RefreshRefusedWith401EndsAsARequestFailure) {
    signIn();
    staleToken();
    // Here the refresh itself gets HTTP 401, unlike the wrong refresh token above. The waiting
    // call sees the same failure, but the user stays signed in and a refresh may be tried again.
    server->script(endpoint::kRefreshToken, ScriptedReply::http(401));
    auto got = call(ApiService(ApiService::Case::robotDetailsBySN), {{"SERNUM", "ABC123"}});
    ASSERT_TRUE(settle([&] { return !got->empty(); }));
    EXPECT_EQ(dictOf((*got)[0]), QuellarionApiManager::refreshFailure().statusDictionary());
    EXPECT_EQ(server->count(endpoint::kRefreshToken), 1u);
    EXPECT_FALSE(QuellarionApiManager::didTryRefreshToken());  // the next 200 tries again
    EXPECT_TRUE(detail::LoginManagerInternal::quellarionUser().has_value());
}

// ---------------------------------------------------------------- TLS

TEST_F(AccountIntegrationTest, ServerWithAnUntrustedCertificateIsRefused) {
    // A kit that trusts another authority than the one that signed the server.
    testing::TempDir otherDir;
    // Generates a second authority, unrelated to the one that signed the running server's
    // certificate.
    auto other = sim::TestCertificates::generate(otherDir.path());
    ASSERT_TRUE(other);
    // Assigning the new runtime directly would build it while the old one still exists. The reset
    // ends the first before the second starts.
    rt.reset();
    rt = std::make_unique<testing::ScopedRuntime>();
    rt->runtime().setLayer<platform::SecureStore>(secure);
    rt->runtime().setLayer<AccountControllerLink>(link);
    configureKit();
    // The one difference from SetUp: the client trusts the other authority, while the server still
    // presents its first certificate.
    rt->runtime().layer<platform::HttpClient>()->setCaFile(other->caFile);

    auto answer = std::make_shared<Answer>();
    QuellarionLoginManager::login(account.email, account.password, into(answer));
    await(answer);
    ASSERT_EQ(answer->status.count("-1000"), 1u);
    EXPECT_EQ(answer->status.at("-1000").rfind("Optional(SSL peer certificate", 0), 0u)
        << answer->status.at("-1000");
    // The handshake fails before any HTTP is sent, so the password does not reach the server.
    EXPECT_EQ(server->count(endpoint::kLogin), 0u);
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
}

}  // namespace
}  // namespace quellarion

namespace quellarion {
namespace {

TEST_F(AccountIntegrationTest, RefreshTimeOutFailsTheWaitingCallsAndTheNextSuccessRetriesOnce) {
    signIn();
    staleToken();
    // Set after the sign-in, which thus keeps the usual limit. The refresh reply takes 3000 ms,
    // ten times the limit, so it is the refresh that times out.
    QuellarionApiManager::setRequestTimeout(300ms);
    server->script(endpoint::kRefreshToken, ScriptedReply::slow(3000ms));
    auto got = call(ApiService(ApiService::Case::robotDetailsBySN), {{"SERNUM", "ABC123"}});
    ASSERT_TRUE(settle([&] { return !got->empty(); }));
    EXPECT_EQ(dictOf((*got)[0]), QuellarionApiManager::refreshFailure().statusDictionary());
    EXPECT_FALSE(QuellarionApiManager::didTryRefreshToken());
    // A time-out says nothing about whether the refresh token is valid, and the user stays stored.
    EXPECT_TRUE(detail::LoginManagerInternal::quellarionUser().has_value());

    // The next reply with HTTP 200 starts one refresh; the one after it none.
    QuellarionApiManager::setRequestTimeout(10000ms);
    // The refresh that timed out may already be counted, so the checks below are relative to this
    // number.
    const std::size_t before = server->count(endpoint::kRefreshToken);
    for (int i = 0; i < 2; ++i) {
        auto check = call(ApiService(ApiService::Case::isEmailExists), {{"Email", "x%40y.z"}});
        ASSERT_TRUE(settle([&] { return !check->empty(); }));
    }
    // The check calls do not wait for the refresh they set off, so it may reach the server after
    // both have completed.
    ASSERT_TRUE(server->waitForRequests(endpoint::kRefreshToken, before + 1));
    // Gives a second refresh 200 ms to appear; without this pause the exact count below could pass
    // too early.
    testing::pumpUntil([] { return false; }, 200ms);
    EXPECT_EQ(server->count(endpoint::kRefreshToken), before + 1);
}

}  // namespace
}  // namespace quellarion

namespace quellarion {
namespace {

// A call the server refuses for any reason but an expired token completes
// with that refusal, and a call made beside it or after it goes out and
// completes at once. Only calls refused for an expired token wait, for one
// refresh, and then go again with the new token. A refresh, were one
// started, would be held by the server, so a call held for it could not
// complete.
TEST_F(AccountIntegrationTest, OnlyAnExpiredTokenHoldsCallsForARefresh) {
    signIn();
    // Takes the first key, which is enough because the dictionaries here are expected to hold one
    // code. An empty one must not be passed.
    const auto firstCode = [](const Response& r) { return dictOf(r).begin()->first; };
    const std::string requestFailure =
        NetworkingErrors::requestError().statusDictionary().begin()->first;
    // "-101" is also the code of the refresh failure, so this row shows that the kit does not take
    // a server status with that number for an expired token. HTTP 403 likewise must not be treated
    // like 401.
    const struct {
        const char* name;
        ScriptedReply refusal;
        std::string code;
    } rows[] = {
        {"a status with the reply's data", ScriptedReply::withStatus("-5", "Robot Not Authorized"),
         "-5"},
        {"another status", ScriptedReply::withStatus("-101", "busy"), "-101"},
        {"HTTP 403", ScriptedReply::http(403), requestFailure},
        {"HTTP 500", ScriptedReply::http(500), requestFailure},
        {"a reply that is no JSON", ScriptedReply::notJson(), requestFailure},
    };
    for (const auto& row : rows) {
        // With beside true the second call goes out while the first is in flight. With false it is
        // made from inside the first one's completion, so the kit must accept a new request while
        // it is delivering a result.
        for (const bool beside : {true, false}) {
            SCOPED_TRACE(std::string(row.name) +
                         (beside ? ", next call beside it" : ", next call after it"));
            // The counts below are absolute, so each pass starts with no recorded requests, the
            // sign-in's included.
            server->clearRequests();
            server->script(endpoint::kRefreshToken, ScriptedReply::heldUntilReleased());
            server->script(endpoint::kRobotDetailsBySN, row.refusal);
            auto next = std::make_shared<std::vector<Response>>();
            auto refused = std::make_shared<std::vector<Response>>();
            const auto sendNext = [next] {
                QuellarionApiManager::request<ValueMap>(
                    std::nullopt, std::nullopt, ApiService(ApiService::Case::getFeatures),
                    {{"Sernum", "ABC123"}}, [next](Response r) { next->push_back(std::move(r)); });
            };
            // The callback copies beside and sendNext, and sendNext holds next by shared_ptr, so
            // all of them remain valid whenever the reply arrives.
            QuellarionApiManager::request<ValueMap>(
                std::nullopt, std::nullopt, ApiService(ApiService::Case::robotDetailsBySN),
                {{"SERNUM", "ABC123"}}, [refused, beside, sendNext](Response r) {
                    refused->push_back(std::move(r));
                    if (!beside) {
                        sendNext();
                    }
                });
            if (beside) {
                sendNext();
            }
            // A call held back for a refresh would stay empty here and fail the test after 10
            // seconds.
            ASSERT_TRUE(settle([&] { return !refused->empty() && !next->empty(); }));
            ASSERT_EQ(refused->size(), 1u);
            EXPECT_EQ(firstCode((*refused)[0]), row.code);
            ASSERT_EQ(next->size(), 1u);
            EXPECT_TRUE((*next)[0].isSuccess()) << firstCode((*next)[0]);
            EXPECT_EQ(server->count(endpoint::kRefreshToken), 0u);
            EXPECT_EQ(server->count(endpoint::kRobotDetailsBySN), 1u) << "nothing sent again";
            EXPECT_EQ(QuellarionApiManager::pendingAPICallCount(), 0u);
            EXPECT_FALSE(QuellarionApiManager::isRefreshInFlight());
            // The held refresh was not used in this pass. Left in place, it would be joined by the
            // one the next pass scripts.
            server->clearScripts();
        }
    }

    // An expired token: both calls wait for the one refresh, then go again.
    server->clearRequests();
    server->script(endpoint::kRefreshToken, ScriptedReply::heldUntilReleased());
    staleToken();
    auto first = call(ApiService(ApiService::Case::robotDetailsBySN), {{"SERNUM", "ABC123"}});
    auto second = call(ApiService(ApiService::Case::getFeatures), {{"Sernum", "ABC123"}});
    // Both calls have to be parked before the release; otherwise the second might go out with the
    // new token and prove nothing about waiting.
    ASSERT_TRUE(settle([] { return QuellarionApiManager::pendingAPICallCount() == 2; }));
    // While the refresh is held, neither call may complete, not even with a failure.
    EXPECT_TRUE(first->empty() && second->empty());
    ASSERT_TRUE(server->waitForRequests(endpoint::kRefreshToken, 1));
    server->release();
    ASSERT_TRUE(settle([&] { return !first->empty() && !second->empty(); }));
    EXPECT_TRUE((*first)[0].isSuccess()) << firstCode((*first)[0]);
    EXPECT_TRUE((*second)[0].isSuccess()) << firstCode((*second)[0]);
    EXPECT_EQ(server->count(endpoint::kRefreshToken), 1u);
    const std::string newToken = server->account(account.email)->token;
    // The last recorded request is the replay; the one before it carried the stale token.
    EXPECT_EQ(server->requests(endpoint::kRobotDetailsBySN).back().header("token"), newToken);
    EXPECT_EQ(server->requests(endpoint::kGetFeatures).back().header("token"), newToken);
}

}  // namespace
}  // namespace quellarion
