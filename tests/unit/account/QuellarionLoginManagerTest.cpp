/*
 * Drives the account calls a host makes, such as sign-in, password reset, e-mail check and logout,
 * against a scripted HTTP client and a recording controller link. The tests check what reaches the
 * server, the host's completion, the stored user and the event records. In the fixture tests a
 * call just queues work: rt.drain() runs the queue and produces the request, http->answer()
 * supplies the reply, and a second drain() delivers it to the completion. The stored user is
 * shared between calls, so a test that depends on it seeds or clears it first. The threaded test
 * at the end has a running queue instead and waits by polling.
 */
#include "quellarion/QuellarionLoginManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "AccountTestSupport.h"
#include "account/LoginManagerInternal.h"
#include "account/QuellarionApiManager.h"

namespace quellarion {
namespace {

using testing::AccountTest;
using testing::formFields;
using Fields = std::map<std::string, std::string>;

// Collects what a host completion delivered. The counter tells one delivery from none or two,
// while status and user hold just the latest one.
struct Answer {
    int calls = 0;
    StatusDictionary status;
    Value user;
};

// The returned completion keeps a reference, so the Answer must outlive the last delivery. When
// one Answer serves two calls, the count adds up and the second result replaces the first.
QuellarionLoginManager::AccountCompletion into(Answer& answer) {
    return [&answer](const StatusDictionary& status, const Value& user) {
        ++answer.calls;
        answer.status = status;
        answer.user = user;
    };
}

// Gives the expected dictionary for a code whose description carries no extra server text. A
// status that appends the reply's alert needs its entry spelled out, as the "-7" row further down
// does.
StatusDictionary dictOf(StatusCode::Case c) {
    return StatusCode(c).dictionary();
}

// A successful sign-in reply. The four credential fields are filled in so that the event check can
// show that they are left out of the success record.
const char* kUserReply =
    R"({"Status":"1","Data":{"Email":"ann@example.com","FirstName":"Ann","token":"tok-1",)"
    R"("refresh_token":"ref-1","mob_token":"mob-1","accessKey":"acc-1","isReg":true}})";

class LoginManagerTest : public AccountTest {
  protected:
    // Sets the kit's current user directly, without a sign-in. Tests that go on to check the
    // persisted record call updateLocalUser() afterwards.
    void storeUser(const std::string& email, const std::string& token) {
        QuellarionUser user;
        user.email = email;
        user.token = token;
        detail::LoginManagerInternal::setQuellarionUser(user);
    }
};

// Each flow: its endpoint, its form fields (caller values decoded) and its event.
struct FlowRow {
    const char* name;
    // Takes just the completion, with the other arguments fixed inside the lambda, so one loop can
    // run flows with different signatures.
    std::function<void(QuellarionLoginManager::AccountCompletion)> start;
    std::string path;
    // Compared as a whole map, so an extra or a missing form field fails the test just as a wrong
    // value does.
    Fields fields;
    std::string event;
};

std::vector<FlowRow> signInFlows() {
    return {
        {"register",
         [](auto c) {
             // The password holds "&", "+" and "=", which would split or change a form body if
             // they were sent raw. The caller passes no value for terms, yet the form must carry
             // it as "true".
             QuellarionLoginManager::registerUser("Ann", "Lee", "ann@example.com", "p&ss+w=rd",
                                                  false, "en", c);
         },
         "/users/register/",
         {{"Email", "ann@example.com"},
          {"FirstName", "Ann"},
          {"LastName", "Lee"},
          {"password", "p&ss+w=rd"},
          {"Language", "en"},
          {"terms", "true"},
          {"Newsletter", "false"}},
         "register"},
        {"partner",
         [](auto c) {
             QuellarionLoginManager::connectWithOrvelan("ann@example.com", "sess", "acc", "sec", c);
         },
         "/Users/ConnectWithOrvelan/",
         {{"emailId", "ann@example.com"},
          {"sessionToken", "sess"},
          {"accessKey", "acc"},
          {"secretKey", "sec"}},
         "connect_with_orvelan"},
        {"login",
         [](auto c) { QuellarionLoginManager::login("ann@example.com", "a b&c", c); },
         "/users/Login/",
         {{"Email", "ann@example.com"}, {"password", "a b&c"}},
         "login"},
        {"social",
         [](auto c) {
             QuellarionLoginManager::connectWithSocial("ann@example.com", "gplus", "Ann", "Lee",
                                                       "tk", c);
         },
         "/users/ConnectWithSocial",
         {{"Email", "ann@example.com"},
          {"Provider", "gplus"},
          {"FirstName", "Ann"},
          {"LastName", "Lee"},
          {"Token", "tk"}},
         "connect_with_social"},
        {"apple",
         [](auto c) {
             QuellarionLoginManager::connectWithApple("ann@example.com", "ann", "Ann", "Lee", "idt",
                                                      c);
         },
         "/users/ConnectWithAppleID",
         {{"UserEmail", "ann@example.com"},
          {"UserName", "ann"},
          {"firstName", "Ann"},
          {"lastName", "Lee"},
          {"IdentityToken", "idt"}},
         "connect_with_apple"},
    };
}

// The flows run one after another on the same fixture, so requests pile up in the fake client.
// That is why index is taken before each call and the request is looked up by it.
TEST_F(LoginManagerTest, EverySignInFlowSendsItsFormAndStoresTheUser) {
    for (const auto& flow : signInFlows()) {
        SCOPED_TRACE(flow.name);
        // Without this the user stored by the previous flow would still be there, and the
        // isLoggedIn() check below could pass on that old sign-in.
        detail::LoginManagerInternal::setQuellarionUser(std::nullopt);
        link->events.clear();
        const std::size_t index = http->count();
        Answer answer;
        flow.start(into(answer));
        EXPECT_EQ(http->count(), index);  // nothing inside the caller's call
        rt.drain();
        ASSERT_EQ(http->count(), index + 1);
        auto request = http->request(index);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, std::string(kBase) + flow.path);
        EXPECT_EQ(formFields(request.body), flow.fields);
        // This also rules out sending a space as "+": the login flow's password "a b&c" has one,
        // and the decoded fields alone would not show which form was used.
        EXPECT_EQ(request.body.find('+'), std::string::npos);  // "+" travels escaped
        // Once a sign-in has been sent, the refresh counts as tried. The unreachable-network test
        // checks the opposite case, where nothing is sent and the mark stays unset.
        EXPECT_TRUE(QuellarionApiManager::didTryRefreshToken());

        http->answer(index, 200, kUserReply);
        // The user is stored and the controller told before the host hears.
        link->events.clear();
        rt.drain();
        // The list was cleared after the answer was supplied, so it holds just what this drain
        // caused: one notification and nothing else.
        EXPECT_EQ(link->events, (std::vector<std::string>{"notifyUserUpdate"}));
        ASSERT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.status, dictOf(StatusCode::Case::Success));
        ASSERT_TRUE(answer.user.map());
        EXPECT_EQ(*answer.user.map()->find("token"), Value("tok-1"));
        EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());
        EXPECT_TRUE(rt.defaults().data(userstore::kUserKey).has_value());

        // The last two records under this name are the start and the outcome. The size is asserted
        // first because events.size() - 2 is unsigned and would wrap to a huge index with fewer
        // than two records.
        auto events = records(flow.event);
        ASSERT_GE(events.size(), 2u);
        const auto& start = events[events.size() - 2];
        EXPECT_EQ(start.label, "start");
        EXPECT_EQ(start.metaData, (ValueMap{{"Email", "ann@example.com"}}));
        const auto& done = events.back();
        EXPECT_EQ(done.label, "success");
        ASSERT_FALSE(done.metaData.empty());
        // Printing the key with the failure shows which credential leaked into the record, since
        // the loop checks four names with one line.
        for (const char* key : {"token", "refresh_token", "accessKey", "mob_token"}) {
            EXPECT_FALSE(done.metaData.contains(key)) << key;
        }
        // The key is lower case here, while the start record uses the form's "Email". The success
        // record does not repeat the reply's spelling.
        EXPECT_EQ(*done.metaData.find("email"), Value("ann@example.com"));
    }
}

// Status "1" is not enough for a sign-in: with no Data in the reply the kit answers with a
// different code, so a host that looks for "1" does not take it for success. The user stored
// earlier must stay, as there is nothing to replace it with.
TEST_F(LoginManagerTest, SuccessWithoutUserDataIsAFailureAndKeepsTheStoredUser) {
    storeUser("old@example.com", "old-token");
    Answer answer;
    QuellarionLoginManager::login("new@example.com", "pw", into(answer));
    rt.drain();
    http->answer(0, 200, R"({"Status":"1"})");
    rt.drain();
    ASSERT_EQ(answer.calls, 1);
    // Asserted before begin() is dereferenced, which an empty dictionary would not allow.
    ASSERT_EQ(answer.status.size(), 1u);
    EXPECT_NE(answer.status.begin()->first, "1");
    EXPECT_TRUE(answer.user.isNull());
    EXPECT_EQ(detail::LoginManagerInternal::quellarionUser()->email, "old@example.com");
    EXPECT_EQ(records("login").back().label, "fail");
}

TEST_F(LoginManagerTest, RefusedSignInLeavesTheStoredUser) {
    storeUser("old@example.com", "old-token");
    struct Row {
        const char* name;
        platform::HttpResult result;
        StatusDictionary status;
    };
    // Both replies carry an Alert, but they are treated differently. For -7 the text is appended
    // to the description, giving an ending of " - taken", while for -9 the host gets the plain
    // dictionary and "no" does not appear.
    const std::vector<Row> rows = {
        {"wrong password",
         {R"({"Status":"-9","Alert":"no"})", 200, std::nullopt},
         dictOf(StatusCode::Case::UserNameOfPasswordAreIncorrect)},
        {"e-mail taken",
         {R"({"Status":"-7","Alert":"taken"})", 200, std::nullopt},
         {{"-7", StatusCode(StatusCode::Case::EmailAlreadyExists).description() + " - taken"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Answer answer;
        QuellarionLoginManager::login("ann@example.com", "pw", into(answer));
        rt.drain();
        // Requests from earlier rows stay in the client, so the one just sent is the last, at
        // count() - 1.
        http->answer(http->count() - 1, row.result);
        rt.drain();
        ASSERT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.status, row.status);
        EXPECT_TRUE(answer.user.isNull());
        auto done = records("login").back();
        EXPECT_EQ(done.label, "fail");
        ASSERT_FALSE(done.metaData.empty());
        // A fail record holds a single entry, whichever status refused the sign-in.
        EXPECT_EQ(done.metaData.size(), 1u);
        // The token is compared rather than the e-mail, which shows that the refusal left the old
        // credentials in place too.
        EXPECT_EQ(detail::LoginManagerInternal::quellarionUser()->token, "old-token");
    }
    // A transport failure reaches the host as its request-error entry.
    Answer answer;
    QuellarionLoginManager::login("ann@example.com", "pw", into(answer));
    rt.drain();
    // With neither a body nor an HTTP status, just the error text is left. The kit then reports
    // its own code -1000 instead of a server status.
    http->answer(http->count() - 1,
                 platform::HttpResult{std::nullopt, std::nullopt, "Could not connect"});
    rt.drain();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.status.count("-1000"), 1u);
}

// The four completions append to one vector, so four entries after the drain mean that no call was
// dropped. The refused login also leaves no start record and does not mark the refresh as tried,
// both of which happen for a sign-in that is sent.
TEST_F(LoginManagerTest, UnreachableNetworkAnswersAtOnceAndSendsNothing) {
    link->reachable = false;
    std::vector<StatusDictionary> answers;
    auto account = [&](const StatusDictionary& s, const Value&) { answers.push_back(s); };
    QuellarionLoginManager::login("a@b.c", "pw", account);
    QuellarionLoginManager::registerUser("A", "B", "a@b.c", "pw", true, "en", account);
    QuellarionLoginManager::forgotPassword("a@b.c", account);
    QuellarionLoginManager::isEmailExists("a@b.c",
                                          [&](const StatusDictionary& s) { answers.push_back(s); });
    EXPECT_TRUE(answers.empty());  // never inside the caller's call
    rt.drain();
    ASSERT_EQ(answers.size(), 4u);
    for (const auto& a : answers) {
        EXPECT_EQ(a, dictOf(StatusCode::Case::NoInternetConnection));
    }
    EXPECT_EQ(http->count(), 0u);
    EXPECT_FALSE(QuellarionApiManager::didTryRefreshToken());
    EXPECT_TRUE(records("login").empty());
}

TEST_F(LoginManagerTest, EveryCallAfterShutdownCompletesAtOnceWithTheShutDownFailure) {
    // After shutdown() nothing runs the main queue: each call answers in the
    // caller's own call, exactly once, with no user, and sends nothing.
    using Done = std::function<void(const StatusDictionary&)>;
    std::vector<std::pair<std::string, std::function<void(Done)>>> calls;
    // Adapts a status-only callback to the account completion and checks on the way that no user
    // is delivered, so both kinds of call fit one table. done is captured by value because the
    // returned lambda is used after this function has ended.
    auto withoutUser = [](Done done) {
        return [done](const StatusDictionary& s, const Value& user) {
            EXPECT_TRUE(user.isNull());
            done(s);
        };
    };
    for (const auto& flow : signInFlows()) {
        // The start function is copied into the lambda. The vector that signInFlows() returned is
        // gone when the loop ends, and the calls run later, so a reference to flow would dangle.
        calls.push_back({flow.name, [start = flow.start, withoutUser](Done done) {
                             start(withoutUser(done));
                         }});
    }
    calls.push_back({"forgot", [withoutUser](Done done) {
                         QuellarionLoginManager::forgotPassword("a@b.c", withoutUser(done));
                     }});
    calls.push_back(
        {"email check", [](Done done) { QuellarionLoginManager::isEmailExists("a@b.c", done); }});
    // The literal pins both the code and the exact text that the host receives.
    const StatusDictionary shutDown = {{"-101", "StatusCode: -101 - Quellarion SDK is shut down"}};
    // Shut down after the table is built and before the first call, so that each entry meets a
    // runtime that has already ended.
    ASSERT_TRUE(rt.runtime().shutdown());
    for (const auto& [name, call] : calls) {
        std::vector<StatusDictionary> answers;
        call([&](const StatusDictionary& s) { answers.push_back(s); });
        EXPECT_EQ(answers, std::vector<StatusDictionary>{shutDown}) << name;
        rt.drain();  // nothing was left behind to complete it a second time
        EXPECT_EQ(answers.size(), 1u) << name;
    }
    EXPECT_EQ(http->count(), 0u);
    EXPECT_TRUE(records("login").empty());
    // Calls that answer with a value still answer.
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
    EXPECT_TRUE(QuellarionLoginManager::logout());
}

// Replaces the fixture's recording link with the one the kit builds for itself. Changing
// reach->reachable between the two logins changes the result of the second, which shows that the
// layer is asked for each call and not just once when the link is made.
TEST_F(LoginManagerTest, DefaultLinkReadsTheReachabilityLayer) {
    auto reach = std::make_shared<testing::ScriptedReachability>();
    reach->reachable = false;
    rt.runtime().setLayer<platform::Reachability>(reach);
    rt.runtime().setLayer<AccountControllerLink>(AccountControllerLink::makeDefault(rt.runtime()));
    Answer answer;
    QuellarionLoginManager::login("a@b.c", "pw", into(answer));
    rt.drain();
    EXPECT_EQ(answer.status, dictOf(StatusCode::Case::NoInternetConnection));
    reach->reachable = true;
    QuellarionLoginManager::login("a@b.c", "pw", into(answer));
    rt.drain();
    // One request in total: the first login was refused before sending, and the second went out.
    EXPECT_EQ(http->count(), 1u);
    // The kit pays the call the fake server never answers while its answer lives.
    rt.runtime().shutdown();
}

// The byte 0xC3 opens a two-byte UTF-8 sequence that the string never finishes, so the password is
// not valid text. The refusal still arrives through the queue, under "-90", and no request is
// made.
TEST_F(LoginManagerTest, ValueThatCannotBeEncodedIsRefusedLocally) {
    Answer answer;
    QuellarionLoginManager::login("ann@example.com", std::string("pw\xc3"), into(answer));
    rt.drain();
    ASSERT_EQ(answer.calls, 1);
    ASSERT_EQ(answer.status.size(), 1u);
    EXPECT_EQ(answer.status.begin()->first, "-90");
    // The text must name the form field, so that the host can tell which of its values was
    // refused.
    EXPECT_NE(answer.status.begin()->second.find("password"), std::string::npos);
    EXPECT_EQ(http->count(), 0u);
}

TEST_F(LoginManagerTest, ValueBeyondTheSizeBoundIsRefusedLocally) {
    struct Row {
        const char* name;
        std::function<void(QuellarionLoginManager::AccountCompletion)> call;
        // The form field's name expected in the refusal text, in the spelling the server uses
        // ("Email"), not the row's label.
        const char* key;
    };
    // One character over the bound: 8 * 1024 + 1 = 8193. The e-mail row adds the 12 characters of
    // "@example.com" and so reaches 8205. The lambdas below borrow this string by reference.
    const std::string huge(8 * 1024 + 1, 'p');
    const std::vector<Row> rows = {
        {"password",
         [&](auto done) { QuellarionLoginManager::login("ann@example.com", huge, done); },
         "password"},
        {"e-mail",
         [&](auto done) { QuellarionLoginManager::login(huge + "@example.com", "pw", done); },
         "Email"},
        {"e-mail of a reset",
         [&](auto done) { QuellarionLoginManager::forgotPassword(huge, done); }, "Email"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Answer answer;
        row.call(into(answer));
        rt.drain();
        ASSERT_EQ(answer.calls, 1);
        ASSERT_EQ(answer.status.size(), 1u);
        EXPECT_EQ(answer.status.begin()->first, "-90");
        EXPECT_NE(answer.status.begin()->second.find(row.key), std::string::npos);
        // Three p's in a row would mean that part of the oversized value was quoted back to the
        // host. The field name "password" has a single p, so it cannot trip this check.
        EXPECT_EQ(answer.status.begin()->second.find("ppp"), std::string::npos);
    }
    EXPECT_EQ(http->count(), 0u);
    // At the bound the value travels.
    Answer answer;
    // Exactly 8192 characters, the longest value that is still sent. Together with the 8193 above
    // it fixes the bound from both sides.
    QuellarionLoginManager::login("ann@example.com", std::string(8 * 1024, 'p'), into(answer));
    rt.drain();
    EXPECT_EQ(http->count(), 1u);
    // The kit pays the call the fake server never answers while its answer lives.
    rt.runtime().shutdown();
}

// The reply's Data is handed over unchanged in the user argument although it describes no user,
// and it must not be stored as one. The sign-in flows add a success or fail record after the
// start, but here the count stays at one even after the reply.
TEST_F(LoginManagerTest, ForgotPasswordHandsOverTheReplysDataAndRecordsOnlyTheStart) {
    Answer answer;
    QuellarionLoginManager::forgotPassword("ann@example.com", into(answer));
    rt.drain();
    EXPECT_EQ(formFields(http->request(0).body), (Fields{{"Email", "ann@example.com"}}));
    EXPECT_EQ(http->request(0).url, std::string(kBase) + "/users/ForgotPassword/");
    http->answer(0, 200, R"({"Status":"1","Data":{"sent":true}})");
    rt.drain();
    ASSERT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.status, dictOf(StatusCode::Case::Success));
    EXPECT_EQ(answer.user, Value(ValueMap{{"sent", true}}));
    EXPECT_EQ(records("forgot_password").size(), 1u);
    EXPECT_FALSE(detail::LoginManagerInternal::quellarionUser().has_value());

    // The same Answer is used again on purpose: it still holds the first call's Data, so the null
    // user below shows that the refusal replaced it.
    QuellarionLoginManager::forgotPassword("ann@example.com", into(answer));
    rt.drain();
    http->answer(1, 200, R"({"Status":"-10"})");
    rt.drain();
    EXPECT_EQ(answer.status, dictOf(StatusCode::Case::ForgorPasswordNotSent));
    EXPECT_TRUE(answer.user.isNull());
}

// The server answers Status "1" in each row, so the result depends on Data alone. The boolean true
// gives the "already exists" code; the text "true", null, a missing key and a Data that is an
// array give Success.
TEST_F(LoginManagerTest, EmailCheckAnswersMinusSevenOnlyForTheBooleanTrue) {
    struct Row {
        const char* data;
        StatusDictionary status;
    };
    const std::vector<Row> rows = {
        {R"({"isEmailExists":true})", dictOf(StatusCode::Case::EmailAlreadyExists)},
        {R"({"isEmailExists":false})", dictOf(StatusCode::Case::Success)},
        {R"({"isEmailExists":"true"})", dictOf(StatusCode::Case::Success)},
        {R"({"isEmailExists":null})", dictOf(StatusCode::Case::Success)},
        {R"({})", dictOf(StatusCode::Case::Success)},
        {R"([true])", dictOf(StatusCode::Case::Success)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.data);
        StatusDictionary got;
        QuellarionLoginManager::isEmailExists("ann@example.com",
                                              [&](const StatusDictionary& s) { got = s; });
        rt.drain();
        // The row is spliced into a full reply: the first one becomes
        // {"Status":"1","Data":{"isEmailExists":true}}.
        http->answer(http->count() - 1, 200,
                     std::string(R"({"Status":"1","Data":)") + row.data + "}");
        rt.drain();
        EXPECT_EQ(got, row.status);
    }
    EXPECT_EQ(records("is_email_exists").size(), rows.size());  // start events only
}

// With nobody signed in, logout() still returns true and takes the controller through the whole
// sequence, in this order. The second half repeats it with a user who is held in memory and in
// both stores.
TEST_F(LoginManagerTest, LogoutForgetsEverythingEvenWithoutAUser) {
    EXPECT_TRUE(QuellarionLoginManager::logout());
    EXPECT_EQ(link->events,
              (std::vector<std::string>{"removeRobotDetails", "setConectivityType:ble",
                                        "notifyUserUpdate"}));

    storeUser("ann@example.com", "tok");
    // Writes the user to the stores, so that the checks after logout() have a persisted record to
    // lose.
    detail::LoginManagerInternal::updateLocalUser();
    ASSERT_TRUE(rt.defaults().contains(userstore::kUserKey));
    ASSERT_TRUE(QuellarionLoginManager::isLoggedIn());
    EXPECT_TRUE(QuellarionLoginManager::logout());
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
    EXPECT_FALSE(rt.defaults().contains(userstore::kUserKey));
    EXPECT_FALSE(secure->item(userstore::kUserKey));
}

// Signed in means having a token: the same e-mail address with an empty token does not count.
TEST_F(LoginManagerTest, SignedInStateNeedsATokenAndSurvivesARestart) {
    storeUser("ann@example.com", "");
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
    storeUser("ann@example.com", "tok");
    detail::LoginManagerInternal::updateLocalUser();

    // A new run of the kit with the same stores loads the user on first use.
    testing::ScopedRuntime next;
    next.runtime().setLayer<platform::SecureStore>(secure);
    next.runtime().setLayer<AccountControllerLink>(link);
    // The defaults record has its credentials blanked, so it is not enough alone. The token comes
    // from the secure store handed over above, and without that store the user would load but not
    // count as signed in.
    next.defaults().setData(userstore::kUserKey, *rt.defaults().data(userstore::kUserKey));
    EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());
    EXPECT_EQ(detail::LoginManagerInternal::quellarionUser()->email, "ann@example.com");
}

// The exception must not travel out of drain(). The user is stored before the host hears of it, so
// the sign-in holds even though the completion failed.
TEST_F(LoginManagerTest, ThrowingHostCompletionIsContained) {
    // Switched on for the length of the test and off again below, so that the setting does not
    // reach past it.
    QuellarionApp::setIsDebugEnabled(true);
    QuellarionLoginManager::login("a@b.c", "pw", [](const StatusDictionary&, const Value&) {
        throw std::runtime_error("host bug");
    });
    rt.drain();
    http->answer(0, 200, kUserReply);
    rt.drain();
    // The kit caught the host's exception at the boundary and logged it.
    bool logged = false;
    for (const auto& line : rt.systemLog().lines()) {
        logged = logged || line.text.find("host completion threw: host bug") != std::string::npos;
    }
    EXPECT_TRUE(logged);
    QuellarionApp::setIsDebugEnabled(false);
    EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());
}

}  // namespace
}  // namespace quellarion

namespace quellarion {
namespace {

// The host calls from its own thread while the kit's thread runs the queue.
TEST(LoginManagerThreadTest, CallsFromAnotherThreadCompleteOnTheKitsThread) {
    // There is no AccountTest fixture here, so the test installs the client, secure store and link
    // itself and writes its own configuration file. All of that has to be in place before
    // configure(), and no drain() appears because the queue runs on another thread.
    testing::ScopedRuntime rt(testing::ScopedRuntime::Options{true, true});
    testing::TempDir dir;
    auto http = std::make_shared<testing::FakeHttpClient>();
    rt.runtime().setLayer<platform::HttpClient>(http);
    rt.runtime().setLayer<platform::SecureStore>(std::make_shared<testing::MemorySecureStore>());
    rt.runtime().setLayer<AccountControllerLink>(
        std::make_shared<testing::RecordingControllerLink>());
    rt.bundle().bundleDirectory = dir.path();
    dir.write("QuellarionSDK-Info.plist",
              R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
              "<key>AppKey</key><string>k</string><key>Environment</key><string>test</string>"
              "</dict></plist>");
    app::setConfigureHooks({});
    app::configure();

    // Written on the kit's thread and read on this one, so both are atomic.
    std::atomic<int> calls{0};
    std::atomic<bool> onKitThread{false};
    QuellarionLoginManager::login("ann@example.com", "pw",
                                  [&](const StatusDictionary&, const Value&) {
                                      // The flag is stored before the counter is raised, and the
                                      // waiting thread acts on the counter. In the other order it
                                      // could see calls == 1 and still read the flag's old false.
                                      onKitThread = rt.queue().isCurrent();
                                      ++calls;
                                  });
    // One deadline covers both waits, so time spent on the first is missing from the second. The
    // loops end without complaint at the deadline; the assertion after each one turns a timeout
    // into a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (http->count() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(http->count(), 1u);
    http->answer(0, 200, kUserReply);
    while (calls == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(calls, 1);
    EXPECT_TRUE(onKitThread);
    // Value-returning calls wait for the kit's queue.
    EXPECT_TRUE(QuellarionLoginManager::isLoggedIn());
    // The sign-out is complete when the call returns, so the next line sees no user without any
    // polling.
    EXPECT_TRUE(QuellarionLoginManager::logout());
    EXPECT_FALSE(QuellarionLoginManager::isLoggedIn());
}

}  // namespace
}  // namespace quellarion
