/*
 * Drives QuellarionApiManager through whole exchanges: a test sends a request, answers it on the
 * HTTP fake, drains the main queue, and then looks at the delivered responses, the requests that
 * followed, the stored user and the analytics events. The first groups cover how parameters are
 * written and how replies become success, failure or failure with data. The later ones cover
 * refusals with 401, where calls wait for a token refresh and are then replayed or failed. Replays
 * and refreshes appear as new requests at the end of the fake's list, so indexes and counts are
 * the main evidence. A successful reply can itself start a refresh while the session flag is down,
 * which is why many tests raise that flag first.
 */
#include "account/QuellarionApiManager.h"

#include <gtest/gtest.h>

#include <chrono>

#include "AccountTestSupport.h"
#include "account/LoginManagerInternal.h"
#include "quellarion/QuellarionApp.h"

namespace quellarion {
namespace {

using testing::AccountTest;
using testing::formFields;
using testing::headerMap;
using Response = QuellarionResponse<ValueMap>;

// Must match the path of the refreshToken case; requestsTo() finds refreshes by it.
const std::string kRefreshPath = "/Users/refresh";

class ApiManagerTest : public AccountTest {
  protected:
    // Sends one request; its results land in results[slot].
    std::size_t send(ApiService type, ValueMap params = {}) {
        // The slot counts calls of this helper, while HTTP indexes also count refreshes and
        // replays, so the two agree only until the manager sends something by itself. The
        // completion looks up results[slot] when it runs, because a later send may reallocate the
        // outer vector and leave a held reference dangling.
        const std::size_t slot = results.size();
        results.emplace_back();
        QuellarionApiManager::request<ValueMap>(
            std::nullopt, std::nullopt, type, params,
            [this, slot](Response r) { results[slot].push_back(std::move(r)); });
        return slot;
    }
    // Stores the user without a login exchange, so a test's first request still has index 0. No
    // access key is set, so no accessKey header is expected in these tests.
    void signIn(const std::string& token, const std::string& refresh) {
        QuellarionUser user;
        user.email = "ann@example.com";
        user.token = token;
        user.refreshToken = refresh;
        detail::LoginManagerInternal::setQuellarionUser(user);
    }
    // Returns indexes in the order of sending. URLs are matched by their end, so a GET with a
    // query is not found by its path alone.
    std::vector<std::size_t> requestsTo(const std::string& path) const {
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < http->count(); ++i) {
            auto url = http->request(i).url;
            // The length is checked first, as the unsigned subtraction below would wrap for a URL
            // shorter than the path.
            if (url.size() >= path.size() &&
                url.compare(url.size() - path.size(), path.size(), path) == 0) {
                out.push_back(i);
            }
        }
        return out;
    }
    // Builds a successful refresh reply for the user of signIn(). The texts go in unescaped, so
    // they must hold no quote or backslash.
    std::string refreshReply(const std::string& token, const std::string& refresh) {
        return R"({"Status":"1","Data":{"Email":"ann@example.com","token":")" + token +
               R"(","refresh_token":")" + refresh + R"("}})";
    }
    // Brings each kind of response to one comparable form. A success gives the dictionary of
    // Success, so a test that expected a failure shows a mismatch instead of reading a null
    // pointer.
    static StatusDictionary dictOf(const Response& r) {
        if (auto* f = r.asFail()) {
            return f->error.statusDictionary();
        }
        if (auto* f = r.asFailWithObject()) {
            return f->status.dictionary();
        }
        return StatusCode(StatusCode::Case::Success).dictionary();
    }
    // Asks the manager itself, so the tests that compare with it need not repeat the error's
    // wording.
    static StatusDictionary refreshFailureDict() {
        return QuellarionApiManager::refreshFailure().statusDictionary();
    }

    // The outer index is the slot and the inner list holds one entry per call of that completion,
    // so a size of 1 proves that the caller was answered exactly once.
    std::vector<std::vector<Response>> results;
};

// ---------------------------------------------------------------- requests

TEST_F(ApiManagerTest, PostSendsAFormBodyAndNoQuery) {
    signIn("tok", "ref");
    send(ApiService(ApiService::Case::robotDetailsByMusn),
         {{"SERNUM", "ABC123"}, {"PWS_Type", "BLE"}});
    send(ApiService(ApiService::Case::login));
    send(ApiService(ApiService::Case::isEmailExists), {{"flag", true}, {"count", 3}});
    ASSERT_EQ(http->count(), 3u);

    auto first = http->request(0);
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.url, std::string(kBase) + "/SerialNumbers/getRobotDetailsByMUSN/");
    // The order of the fields is not fixed, so both orders pass.
    EXPECT_TRUE(first.body == "SERNUM=ABC123&PWS_Type=BLE" ||
                first.body == "PWS_Type=BLE&SERNUM=ABC123")
        << first.body;
    // The timeout that holds when the host sets none.
    EXPECT_EQ(first.timeout, std::chrono::seconds(35));
    EXPECT_EQ(headerMap(first), (std::map<std::string, std::string>{
                                    {"Content-Type", "application/x-www-form-urlencoded"},
                                    {"AppKey", "app-key-1"},
                                    {"token", "tok"}}));

    EXPECT_EQ(http->request(1).method, "POST");
    // Without parameters the POST is still sent, with an empty body.
    EXPECT_EQ(http->request(1).body, "");
    EXPECT_EQ(formFields(http->request(2).body),
              (std::map<std::string, std::string>{{"flag", "true"}, {"count", "3"}}));
}

TEST_F(ApiManagerTest, TheHostsTimeoutSettingReachesEveryRequest) {
    // Changes one field of a copy of the current settings, so the others keep their values. The
    // kit is already configured here, so the change must work for later requests.
    QuellarionSettings settings = QuellarionApp::settings();
    settings.requestTimeout = std::chrono::milliseconds(1500);
    QuellarionApp::setSettings(settings);
    send(ApiService(ApiService::Case::login));
    send(ApiService(ApiService::Case::isEmailExists));
    ASSERT_EQ(http->count(), 2u);
    EXPECT_EQ(http->request(0).timeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(http->request(1).timeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(QuellarionApiManager::requestTimeout(), std::chrono::milliseconds(1500));
}

TEST_F(ApiManagerTest, GetSendsQueryItemsInTextFormAndNoBody) {
    signIn("tok", "ref");
    struct Row {
        ValueMap params;
        std::string query;
    };
    const std::vector<Row> rows = {
        {{{"Sernum", "ABC123"}}, "?Sernum=ABC123"},
        // Not text: its text form, as a form body would carry it (never an empty item).
        {{{"Sernum", 12345}}, "?Sernum=12345"},
        {{{"Sernum", true}}, "?Sernum=true"},
        // A value that would end the item is escaped.
        {{{"Sernum", "A&B+C"}}, "?Sernum=A%26B%2BC"},
        {{}, ""},
    };
    // No request is answered, so nothing else is sent in between and i is both the row and the
    // HTTP index.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        send(ApiService(ApiService::Case::getFeatures), rows[i].params);
        auto request = http->request(i);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.url, std::string(kBase) + "/Features/getSernFeatures" + rows[i].query);
        EXPECT_EQ(request.body, "");
        // The header set is the same as for a POST: Content-Type stays although there is no body.
        EXPECT_EQ(headerMap(request).count("Content-Type"), 1u);
    }
}

TEST_F(ApiManagerTest, GetValueThatCannotBeEncodedIsRefusedWithoutARequest) {
    signIn("tok", "ref");
    // The bytes FF and FE never occur in valid UTF-8, so this text has no escaped form.
    send(ApiService(ApiService::Case::getFeatures), {{"Sernum", std::string("\xff\xfe")}});
    EXPECT_EQ(http->count(), 0u);
    EXPECT_TRUE(results[0].empty());  // never inside the caller's call
    rt.drain();
    ASSERT_EQ(results[0].size(), 1u);
    // Request errors are found under the key "-1000", here for a request that never left.
    EXPECT_EQ(dictOf(results[0][0]).count("-1000"), 1u);
}

TEST(ApiManagerUnconfiguredTest, RequestBeforeConfigureStops) {
    testing::ScopedRuntime rt;
    testing::ScopedFatalCatcher catcher;
    auto http = std::make_shared<testing::FakeHttpClient>();
    // With an HTTP client in place but no configuration, the stop must come from the configuration
    // check and not from a lacking client.
    rt.runtime().setLayer<platform::HttpClient>(http);
    // The catcher makes the fatal stop arrive as a FatalStop exception, so reaching FAIL() means
    // that request() went on without a configuration.
    try {
        QuellarionApiManager::request<ValueMap>(
            std::nullopt, std::nullopt, ApiService(ApiService::Case::login), {}, [](Response) {});
        FAIL() << "request returned";
    } catch (const testing::FatalStop& stop) {
        EXPECT_EQ(stop.message,
                  "Quellarion SDK is not configure properly please run 'QuellarionApp.configure()' "
                  "in AppDelegate");
    }
    EXPECT_EQ(http->count(), 0u);
}

// ---------------------------------------------------------------- replies

struct ReplyRow {
    const char* name;
    platform::HttpResult result;
    // The alternative of Response that the reply must produce; it also selects which checks run.
    enum Kind { success, failWithObject, fail } kind;
    StatusDictionary dict;  // empty: only the key of `failKey` is checked
    std::string failKey;    // for request errors
    // Checked for success and failWithObject rows; a plain fail ignores it.
    bool hasData;
    int serverErrors;       // analytics events
    // Here the event is recorded before the completion runs. For failures read from the reply's
    // status it is false: the caller hears first and the event follows.
    bool eventBeforeBlock;  // transport and reading failures
};

platform::HttpResult reply(long status, std::string body) {
    return platform::HttpResult{std::move(body), status, std::nullopt};
}

std::string desc(StatusCode::Case c) {
    return StatusCode(c).description();
}

TEST_F(ApiManagerTest, RepliesMapToTheirResults) {
    // "Status" must be text: the number 1 counts as unknown and gives "-99". A plain fail adds the
    // reply's "Alert" after a dash, so "-7" with "taken" ends in " - taken", and without an alert
    // the word is "Error". A failWithObject dictionary holds the description alone. "Data" that is
    // a list where a dictionary is wanted leaves a success without data.
    const std::vector<ReplyRow> rows = {
        {"success with data",
         reply(200, R"({"Status":"1","Data":{"a":"b"}})"),
         ReplyRow::success,
         {},
         "",
         true,
         0,
         false},
        {"success alone",
         reply(200, R"({"Status":"1"})"),
         ReplyRow::success,
         {},
         "",
         false,
         0,
         false},
        {"success with a list for a dictionary",
         reply(200, R"({"Status":"1","Data":[1,2]})"),
         ReplyRow::success,
         {},
         "",
         false,
         0,
         false},
        {"wrong password",
         reply(200, R"({"Status":"-9","Alert":"no"})"),
         ReplyRow::failWithObject,
         {{"-9", desc(StatusCode::Case::UserNameOfPasswordAreIncorrect)}},
         "",
         false,
         1,
         false},
        {"free motor unit with data",
         reply(200, R"({"Status":"-13","Data":{"x":1}})"),
         ReplyRow::failWithObject,
         {{"-13", desc(StatusCode::Case::FreeMu)}},
         "",
         true,
         1,
         false},
        {"e-mail exists",
         reply(200, R"({"Status":"-7","Alert":"taken"})"),
         ReplyRow::fail,
         {{"-7", desc(StatusCode::Case::EmailAlreadyExists) + " - taken"}},
         "",
         false,
         1,
         false},
        {"general error",
         reply(200, R"({"Status":"-101","Alert":"A"})"),
         ReplyRow::fail,
         {{"-101", StatusCode::generalError("general error").description() + " - A"}},
         "",
         false,
         1,
         false},
        {"status as a number",
         reply(200, R"({"Status":1})"),
         ReplyRow::fail,
         {{"-99", desc(StatusCode::Case::unknownStatus) + " - Error"}},
         "",
         false,
         1,
         false},
        {"not an object",
         reply(200, "[1,2]"),
         ReplyRow::fail,
         {{"-99", desc(StatusCode::Case::unknownStatus) + " - Error"}},
         "",
         false,
         1,
         false},
        {"html", reply(200, "<html>busy</html>"), ReplyRow::fail, {}, "-1000", false, 1, true},
        {"empty body", reply(200, ""), ReplyRow::fail, {}, "-1000", false, 1, true},
        {"server error",
         reply(500, R"({"Status":"1"})"),
         ReplyRow::fail,
         {},
         "-1000",
         false,
         1,
         true},
        {"no answer",
         platform::HttpResult{std::nullopt, std::nullopt, "Timeout was reached"},
         ReplyRow::fail,
         {},
         "-1000",
         false,
         1,
         true},
        // Far deeper than any reply: refused before it is read, never a crash.
        {"nested a million deep",
         reply(200, std::string(1000000, '[') + std::string(1000000, ']')),
         ReplyRow::fail,
         {},
         "-1000",
         false,
         1,
         true},
        // Brackets inside texts are not nesting.
        {"brackets in a text",
         reply(200, R"({"Status":"1","Data":{"note":")" + std::string(1000, '[') + R"("}})"),
         ReplyRow::success,
         {},
         "",
         true,
         0,
         false},
    };
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);  // no refresh on 200
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = records("server_error").size();
        // Taken inside the completion, to tell events recorded before it from those recorded
        // after.
        std::size_t eventsAtBlock = 0;
        std::vector<Response> got;
        // The lambda refers to locals of this pass, which works because the drain below runs it
        // before they go out of scope.
        QuellarionApiManager::request<ValueMap>(
            std::nullopt, std::nullopt, ApiService(ApiService::Case::login), {}, [&](Response r) {
                eventsAtBlock = records("server_error").size();
                got.push_back(std::move(r));
            });
        // The request just sent is the last one, whatever earlier rows have left in the list.
        http->answer(http->count() - 1, row.result);
        rt.drain();
        ASSERT_EQ(got.size(), 1u);
        const Response& r = got[0];
        switch (row.kind) {
            case ReplyRow::success:
                ASSERT_TRUE(r.asSuccess());
                EXPECT_EQ(r.asSuccess()->data.has_value(), row.hasData);
                break;
            case ReplyRow::failWithObject:
                ASSERT_TRUE(r.asFailWithObject());
                EXPECT_EQ(r.asFailWithObject()->data.has_value(), row.hasData);
                break;
            case ReplyRow::fail:
                ASSERT_TRUE(r.asFail());
                break;
        }
        if (!row.dict.empty()) {
            EXPECT_EQ(dictOf(r), row.dict);
        }
        // Used where the message depends on the failure: the key is checked and the text is left
        // open.
        if (!row.failKey.empty()) {
            EXPECT_EQ(dictOf(r).count(row.failKey), 1u);
        }
        auto events = records("server_error");
        EXPECT_EQ(events.size() - before, static_cast<std::size_t>(row.serverErrors));
        // For "server error" the count is n before, n + 1 in the completion and n + 1 at the end,
        // giving 1 here. For "wrong password" it is n, n and n + 1, giving 0.
        EXPECT_EQ(eventsAtBlock - before, row.eventBeforeBlock ? 1u : 0u);
        if (row.serverErrors) {
            EXPECT_EQ(events.back().action, "response");
            // rfind with position 0 tests for a prefix, so the label may go on after the URL.
            EXPECT_EQ(events.back().label.rfind(std::string(kBase) + "/users/Login/", 0), 0u);
        }
    }
}

// A reply is bounded by its bytes and by its count of values; a reply above
// either is refused with the transport's "too large" error instead of holding
// the main queue and the memory. Keys are placed in constant time, so a large
// but allowed "Data" is read at once.
TEST_F(ApiManagerTest, ReplyBeyondTheSizeOrValueBoundIsRefusedAsTooLarge) {
    // zeros(3) gives a "Data" whose list "l" is [0,0,0]: two bytes for each value, so many values
    // in a small body.
    auto zeros = [](std::size_t n) {
        std::string out = R"({"Status":"1","Data":{"l":[)";
        for (std::size_t i = 0; i < n; ++i) {
            out += i ? ",0" : "0";
        }
        return out + "]}}";
    };
    // keys(2) gives "Data" as {"k0":0,"k1":1}, each key with its own number.
    auto keys = [](std::size_t n) {
        std::string out = R"({"Status":"1","Data":{)";
        for (std::size_t i = 0; i < n; ++i) {
            out += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
        }
        return out + "}}";
    };
    struct Row {
        const char* name;
        std::string body;
        bool refused;
    };
    // Each refused row breaks one bound. The quarter million values take about 0.5 MB, less than
    // the roughly 1.5 MB of the accepted keys, so their number refuses them and not their bytes.
    // The long text is few values but too many bytes.
    const std::vector<Row> rows = {
        {"a quarter million values", zeros(250'000), true},
        {"five megabytes of text",
         R"({"Status":"1","Data":{"t":")" + std::string(5 * 1024 * 1024, 'x') + "\"}}", true},
        {"a hundred thousand keys", keys(100'000), false},
    };
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t slot = send(ApiService(ApiService::Case::login));
        // A wide limit: it catches work that grows with the square of the input, not a slow
        // machine.
        const auto started = std::chrono::steady_clock::now();
        http->answer(http->count() - 1, 200, row.body);
        rt.drain();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
        ASSERT_EQ(results[slot].size(), 1u);
        const Response& r = results[slot][0];
        if (row.refused) {
            ASSERT_TRUE(r.asFail());
            const auto dict = dictOf(r);
            ASSERT_EQ(dict.count("-1000"), 1u);
            EXPECT_NE(dict.at("-1000").find(platform::HttpResult::kTooLarge), std::string::npos);
        } else {
            ASSERT_TRUE(r.asSuccess());
            ASSERT_TRUE(r.asSuccess()->data);
            // Together with the last key's value, the exact size shows that no entry was lost or
            // merged.
            EXPECT_EQ(r.asSuccess()->data->size(), 100'000u);
            EXPECT_EQ(*r.asSuccess()->data->find("k99999"), Value(99'999));
        }
    }
}

TEST_F(ApiManagerTest, EveryStatusThatCarriesTheReplysDataIsDeliveredWithIt) {
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);
    // "-7" and "-101" are not in this list: the table above expects them as a plain fail, which
    // carries no data.
    for (const char* code : {"-3", "-4", "-5", "-6", "-9", "-10", "-12", "-13"}) {
        // The slot serves as the HTTP index too, since the raised flag keeps these replies from
        // starting a refresh.
        auto slot = send(ApiService(ApiService::Case::login));
        http->answer(slot, 200, std::string(R"({"Status":")") + code + R"(","Data":{"k":"v"}})");
        rt.drain();
        ASSERT_EQ(results[slot].size(), 1u) << code;
        auto* f = results[slot][0].asFailWithObject();
        ASSERT_TRUE(f) << code;
        EXPECT_EQ(f->status.code(), code);
        EXPECT_EQ(f->data, (ValueMap{{"k", "v"}}));
    }
}

TEST_F(ApiManagerTest, LogsCarryTheStatusCodeAndNothingOfTheExchange) {
    QuellarionApp::setIsDebugEnabled(true);
    signIn("secret-token", "secret-refresh");
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);
    // Each marker text takes another route: the token in a header, the refresh token in the stored
    // user, the password in the request body and the last one in the reply. The reply is a 200
    // that is not JSON, so the logging of both the status and the failure is exercised.
    send(ApiService(ApiService::Case::getIotToken), {{"password", "secret-password"}});
    http->answer(0, 200, "not json secret-body");
    rt.drain();
    std::vector<std::string> texts;
    for (const auto& line : rt.systemLog().lines()) {
        texts.push_back(line.text);
        for (const char* secret : {"secret-token", "secret-refresh", "secret-password",
                                   "secret-body", "rest.invalid", "getToken"}) {
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
        }
    }
    // The exact list is compared, so a new log line fails here even if it holds none of the marker
    // texts.
    EXPECT_EQ(texts, (std::vector<std::string>{"PublicLogs: 200", "PublicLogs: error"}));
}

// ---------------------------------------------------------------- refresh and replay

TEST_F(ApiManagerTest, RefusedCallsWaitForOneRefreshAndReplayNewestFirstWithTheNewToken) {
    signIn("old", "refresh-1");
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);
    // Different serials, so that the order of the replays can be read from their bodies.
    for (const char* serial : {"A", "B", "C"}) {
        send(ApiService(ApiService::Case::robotDetailsBySN), {{"SERNUM", serial}});
    }
    // All three refusals are queued before the drain, so they are handled before the refresh can
    // be answered.
    for (std::size_t i = 0; i < 3; ++i) {
        http->answer(i, 401, "");
    }
    rt.drain();
    // The callers hear nothing of the refusal while their calls wait.
    EXPECT_TRUE(results[0].empty() && results[1].empty() && results[2].empty());
    EXPECT_EQ(QuellarionApiManager::pendingAPICallCount(), 3u);

    auto refreshes = requestsTo(kRefreshPath);
    ASSERT_EQ(refreshes.size(), 1u);  // one refresh token, spent once
    EXPECT_EQ(formFields(http->request(refreshes[0]).body),
              (std::map<std::string, std::string>{{"Email", "ann@example.com"},
                                                  {"refresh_token", "refresh-1"}}));
    // The refresh goes without the old token in its headers; the refresh token in the body speaks
    // for the user.
    EXPECT_EQ(headerMap(http->request(refreshes[0])).count("token"), 0u);

    http->answer(refreshes[0], 200, refreshReply("new", "refresh-2"));
    rt.drain();
    EXPECT_EQ(QuellarionApiManager::pendingAPICallCount(), 0u);
    EXPECT_EQ(detail::LoginManagerInternal::quellarionUser()->token, "new");
    EXPECT_EQ(link->events, (std::vector<std::string>{"notifyUserUpdate"}));

    // Indexes 0 to 2 are the refused calls, 3 is the refresh and 4 to 6 are the replays.
    ASSERT_EQ(http->count(), 7u);
    std::vector<std::string> order;
    for (std::size_t i = 4; i < 7; ++i) {
        auto request = http->request(i);
        order.push_back(formFields(request.body)["SERNUM"]);
        // Headers are built again for the replay; a stored copy of the first request would still
        // say "old".
        EXPECT_EQ(headerMap(request)["token"], "new");
    }
    EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"}));

    // The replies to the replays must reach the completions of the first calls, once each.
    for (std::size_t i = 4; i < 7; ++i) {
        http->answer(i, 200, R"({"Status":"1","Data":{}})");
    }
    rt.drain();
    for (std::size_t slot = 0; slot < 3; ++slot) {
        ASSERT_EQ(results[slot].size(), 1u);
        EXPECT_TRUE(results[slot][0].isSuccess());
    }
    // The successful replays start no further refresh.
    EXPECT_EQ(requestsTo(kRefreshPath).size(), 1u);
}

TEST_F(ApiManagerTest, RefusalThatArrivesDuringTheRefreshIsServedByIt) {
    signIn("old", "refresh-1");
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);
    send(ApiService(ApiService::Case::switchMU), {{"sernum", "A"}});
    // Stays unanswered while the first call is refused, so its own 401 meets a refresh already on
    // its way.
    send(ApiService(ApiService::Case::switchMU), {{"sernum", "B"}});
    http->answer(0, 401, "");
    rt.drain();
    ASSERT_EQ(requestsTo(kRefreshPath).size(), 1u);
    EXPECT_TRUE(QuellarionApiManager::isRefreshInFlight());
    // This call joins the waiting ones: the refresh count stays at one, and the answer below
    // releases both.
    http->answer(1, 401, "");
    rt.drain();
    EXPECT_EQ(requestsTo(kRefreshPath).size(), 1u);
    http->answer(requestsTo(kRefreshPath)[0], 200, refreshReply("new", "refresh-2"));
    rt.drain();
    EXPECT_EQ(http->count(), 5u);  // two calls, one refresh, two replays
    EXPECT_FALSE(QuellarionApiManager::isRefreshInFlight());
}

TEST_F(ApiManagerTest, RefreshOutcomesDecideTheWaitingCalls) {
    struct Row {
        const char* name;
        platform::HttpResult refreshResult;
        bool signedOut;
        bool flagAfter;
        std::string label;
    };
    // Only a refusal with a known status signs the user out and leaves the flag raised. An unknown
    // status, a 500, a 401 or a time-out says nothing final about the refresh token, so the user
    // stays and the lowered flag lets a later reply try again.
    const std::vector<Row> rows = {
        {"refused with a status", reply(200, R"({"Status":"-9"})"), true, true, "fail"},
        {"unknown status", reply(200, R"({"Status":"-19"})"), false, false, "fail"},
        {"server error", reply(500, ""), false, false, "fail"},
        {"refresh refused with 401", reply(401, ""), false, false, "fail"},
        {"time-out", platform::HttpResult{std::nullopt, std::nullopt, "Timeout was reached"}, false,
         false, "fail"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row needs its own flag, waiting list and event record, so it gets a runtime that is
        // current until the end of the pass. The secure store is the fixture's and lasts across
        // rows, so signIn() stores the user anew.
        testing::ScopedRuntime fresh;
        auto http2 = std::make_shared<testing::FakeHttpClient>();
        auto link2 = std::make_shared<testing::RecordingControllerLink>();
        fresh.runtime().setLayer<platform::HttpClient>(http2);
        fresh.runtime().setLayer<platform::SecureStore>(secure);
        fresh.runtime().setLayer<AccountControllerLink>(link2);
        // The fixture configured the outer runtime, so bundle directory, host and configuration
        // are set again for this one, after its layers.
        fresh.bundle().bundleDirectory = dir.path();
        app::setRestHost(AppConfigurationEnv::test, kHost);
        app::configure();
        signIn("old", "refresh-1");
        QuellarionApiManager::setDidTryRefreshTokenInSession(true);

        std::vector<Response> got;
        for (int i = 0; i < 2; ++i) {
            QuellarionApiManager::request<ValueMap>(std::nullopt, std::nullopt,
                                                    ApiService(ApiService::Case::robotDetailsBySN),
                                                    {}, [&](Response r) { got.push_back(r); });
        }
        http2->answer(0, 401, "");
        http2->answer(1, 401, "");
        fresh.drain();
        // Two calls and one refresh, which therefore has index 2.
        ASSERT_EQ(http2->count(), 3u);
        http2->answer(2, row.refreshResult);
        fresh.drain();

        ASSERT_EQ(got.size(), 2u);
        // Each waiting call gets the same error, whatever the reason the refresh failed for.
        for (const auto& r : got) {
            EXPECT_EQ(dictOf(r), refreshFailureDict());
        }
        EXPECT_EQ(refreshFailureDict().begin()->first, "-101");
        // The text is matched letter for letter, so new wording in refreshFailure() must be
        // repeated here.
        EXPECT_NE(refreshFailureDict().begin()->second.find("token expiered"), std::string::npos);
        EXPECT_EQ(!detail::LoginManagerInternal::quellarionUser().has_value(), row.signedOut);
        EXPECT_EQ(QuellarionApiManager::didTryRefreshToken(), row.flagAfter);
        EXPECT_EQ(http2->count(), 3u);  // nothing replayed, no second refresh
        auto events = records("refresh_token");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].label, row.label);
    }
}

TEST_F(ApiManagerTest, FailedRefreshLetsTheNextSuccessfulReplyStartOneRefresh) {
    signIn("old", "refresh-1");
    // The flag is still down, so this starts a refresh with no call waiting on it; it has index 0.
    QuellarionApiManager::refreshTokenIfNeeded();
    rt.drain();
    ASSERT_EQ(requestsTo(kRefreshPath).size(), 1u);
    http->answer(0, platform::HttpResult{std::nullopt, std::nullopt, "Timeout was reached"});
    rt.drain();
    // The time-out has lowered the flag again, which is what the next reply depends on.
    EXPECT_FALSE(QuellarionApiManager::didTryRefreshToken());

    send(ApiService(ApiService::Case::robotDetailsBySN));
    // Index 1 is the call. Its success finds the flag down and starts the second refresh, at index
    // 2.
    http->answer(1, 200, R"({"Status":"1"})");
    rt.drain();
    EXPECT_EQ(requestsTo(kRefreshPath).size(), 2u);
    ASSERT_EQ(results[0].size(), 1u);  // the reply itself is delivered
    EXPECT_TRUE(results[0][0].isSuccess());

    send(ApiService(ApiService::Case::robotDetailsBySN));
    // The refresh at index 2 is still unanswered, so this call has index 3, and its success must
    // not start a third.
    http->answer(3, 200, R"({"Status":"1"})");
    rt.drain();
    EXPECT_EQ(requestsTo(kRefreshPath).size(), 2u);
}

TEST_F(ApiManagerTest, ReplayRefusedAgainFailsAloneWithoutAnotherRefresh) {
    signIn("old", "refresh-1");
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);
    send(ApiService(ApiService::Case::robotDetailsBySN), {{"SERNUM", "A"}});
    send(ApiService(ApiService::Case::robotDetailsBySN), {{"SERNUM", "B"}});
    http->answer(0, 401, "");
    http->answer(1, 401, "");
    rt.drain();
    // Success without "Data": the user keeps the old token.
    http->answer(2, 200, R"({"Status":"1"})");
    rt.drain();
    ASSERT_EQ(http->count(), 5u);
    // Newest first: index 3 is the replay of B and index 4 that of A.
    EXPECT_EQ(headerMap(http->request(3))["token"], "old");
    EXPECT_EQ(formFields(http->request(3).body)["SERNUM"], "B");
    // B is refused a second time while A succeeds, to show that one replay's failure does not
    // touch the other.
    http->answer(3, 401, "");
    http->answer(4, 200, R"({"Status":"1","Data":{"ok":true}})");
    rt.drain();
    // Slot 1 is B: a call is replayed once, and a second 401 ends it with the refresh error
    // instead of making it wait again.
    ASSERT_EQ(results[1].size(), 1u);
    EXPECT_EQ(dictOf(results[1][0]), refreshFailureDict());
    ASSERT_EQ(results[0].size(), 1u);
    EXPECT_TRUE(results[0][0].isSuccess());
    EXPECT_EQ(requestsTo(kRefreshPath).size(), 1u);
    EXPECT_EQ(QuellarionApiManager::pendingAPICallCount(), 0u);
}

TEST_F(ApiManagerTest, RefusalWithNoStoredUserSignsOutAndFailsWithoutARefresh) {
    // There is no signIn() here, so there is no refresh token to send.
    QuellarionApiManager::setDidTryRefreshTokenInSession(true);
    send(ApiService(ApiService::Case::login));
    http->answer(0, 401, "");
    rt.drain();
    ASSERT_EQ(results[0].size(), 1u);
    EXPECT_EQ(dictOf(results[0][0]), refreshFailureDict());
    EXPECT_TRUE(requestsTo(kRefreshPath).empty());
    // The list fixes the order of signing out too: robot details first, then the connection type,
    // and the user update last.
    EXPECT_EQ(link->events,
              (std::vector<std::string>{"removeRobotDetails", "setConectivityType:ble",
                                        "notifyUserUpdate"}));
}

TEST_F(ApiManagerTest, RefreshSuccessEventCarriesNoCredential) {
    signIn("old", "refresh-1");
    // Called with nobody waiting, so the event is the result of the refresh itself and not of a
    // replay.
    QuellarionApiManager::refreshTokenIfNeeded();
    rt.drain();
    http->answer(
        0, 200,
        R"({"Status":"1","Data":{"Email":"ann@example.com","token":"t","refresh_token":"r",)"
        R"("accessKey":"a","mob_token":"m","SecurityStamp":"s","FirstName":"Ann"}})");
    rt.drain();
    auto events = records("refresh_token");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].label, "success");
    // The reply's five credentials (both tokens, accessKey, mob_token and SecurityStamp) are
    // dropped, and the two harmless fields remain.
    EXPECT_EQ(events[0].metaData, (ValueMap{{"Email", "ann@example.com"}, {"FirstName", "Ann"}}));
    // The event alone is stripped: the stored user does receive the access key.
    EXPECT_EQ(detail::LoginManagerInternal::quellarionUser()->accessKey, "a");
}

}  // namespace
}  // namespace quellarion

namespace quellarion {
namespace {

TEST_F(ApiManagerTest, SignOutDuringTheRefreshIsNotUndoneByItsReply) {
    struct Row {
        const char* name;
        // Runs after the refresh was sent and before its reply is delivered.
        std::function<void()> meanwhile;
        std::optional<std::string> emailAfter;  // none: signed out
    };
    const std::vector<Row> rows = {
        {"signed out", [] { detail::LoginManagerInternal::logout(); }, std::nullopt},
        {"another user signed in",
         [] {
             QuellarionUser other;
             other.email = "bo@example.com";
             other.token = "bo-token";
             detail::LoginManagerInternal::setQuellarionUser(other);
         },
         "bo@example.com"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both rows share the fixture's runtime, so each begins by putting the same user back.
        signIn("old", "refresh-1");
        // The HTTP fake also lasts across rows, so the refresh's index is taken from the count and
        // not written as a number.
        const std::size_t index = http->count();
        QuellarionApiManager::refreshTokenIfNeeded();
        rt.drain();
        ASSERT_EQ(http->count(), index + 1);
        // From here the reply belongs to a user who is no longer the stored one, and its token
        // must be thrown away.
        row.meanwhile();
        http->answer(index, 200, refreshReply("new", "refresh-2"));
        rt.drain();
        auto user = detail::LoginManagerInternal::quellarionUser();
        // Covers both outcomes: no user after the sign-out, and the second user's address after
        // the change.
        EXPECT_EQ(user ? std::optional<std::string>(user->email) : std::nullopt, row.emailAfter);
        // Passes when nobody is signed in; otherwise the second user must not have been given the
        // first one's new token.
        EXPECT_FALSE(user && user->token == "new");
    }
}

}  // namespace
}  // namespace quellarion
