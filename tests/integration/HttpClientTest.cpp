// The real HTTP client against the maker-server simulator on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "server/MakerServerSimulator.h"
#include "server/TestCertificates.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion {
namespace {

using namespace std::chrono_literals;
using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResult;
using sim::MakerServerSimulator;
using sim::ScriptedReply;
namespace endpoint = sim::endpoint;

// Sends requests through the runtime's HttpClient layer to a simulator in the same process, then
// checks both ends: the result the client delivered and the request the server recorded. Most
// tests go through exchange(), which pumps the main queue because completions run there. A
// scripted reply has to be queued on the server before the request it is meant for, and a CA file
// set on the client before the HTTPS request that depends on it. The plain HTTP tests share one
// account and one robot; the HTTPS tests make fresh certificates and choose which CA the client
// trusts.
struct Exchange {
    int completions = 0;
    HttpResult result;
    std::chrono::steady_clock::duration took{};
};

// Sends one request through the client and pumps the main queue until its
// completion has run (bounded), then a little longer to catch a second one.
Exchange exchange(HttpClient& client, HttpRequest request,
                  std::chrono::milliseconds bound = 10000ms) {
    // Shared with the completion, since the wait below is bounded: a completion that runs after
    // this function has given up still writes to live memory.
    auto out = std::make_shared<Exchange>();
    const auto started = std::chrono::steady_clock::now();
    client.send(std::move(request), [out, started](HttpResult r) {
        ++out->completions;
        out->result = std::move(r);
        out->took = std::chrono::steady_clock::now() - started;
    });
    testing::pumpUntil([&] { return out->completions > 0; }, bound);
    // The predicate is never true, so this pumps for the full 20 ms. A second completion in that
    // time raises the count to 2, which the tests that compare completions with 1 report.
    testing::pumpUntil([] { return false; }, 20ms);
    // A copy, taken whether or not the completion ran. After a timeout it has completions 0 and a
    // default result, so check the count before reading much into the other fields.
    return *out;
}

// Neither path nor body is encoded here. The caller passes the body already form-encoded, for
// example "Email=ann%40example.com".
HttpRequest post(const MakerServerSimulator& server, const std::string& path, std::string body,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    HttpRequest r;
    r.method = "POST";
    r.url = server.origin() + path;
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
}

// Exceptions are off, so a missing or malformed body yields a discarded value. is_object() is
// false for it, while value() on it throws and so still fails the test.
nlohmann::json parse(const std::optional<std::string>& data) {
    return nlohmann::json::parse(data.value_or(""), nullptr, false);
}

// Tests that need a token copy this list and append to the copy, so one test's token cannot end up
// in another's request.
const std::vector<std::pair<std::string, std::string>> kBaseHeaders = {
    {"Content-Type", "application/x-www-form-urlencoded"}, {"AppKey", "app-key-1"}};

class HttpClientTest : public ::testing::Test {
  protected:
    // The assertion makes a failed start fatal, and googletest then skips the test body instead of
    // running it against a server that isn't there.
    void SetUp() override {
        ASSERT_TRUE(server.start());
        sim::SimAccount a;
        a.email = "ann@example.com";
        // "&" and "+" both have a meaning in form data: unencoded, the first would end the field
        // and the second would decode to a space. The value survives only as "p%26ss%2Bword".
        a.password = "p&ss+word";
        a.firstName = "Ann";
        // The returned account is kept, not the local one, because the tests read its token and
        // refreshToken.
        account = server.addAccount(a);
        sim::SimRobot robot;
        robot.serialNumber = "ABC123";
        robot.motorUnit = "MU42";
        robot.ownerEmail = a.email;
        // The GET test looks for this "history" object under "Data" in the features reply.
        robot.featuresJson = R"({"history":{"isEnabled":true}})";
        server.addRobot(robot);
    }

    // Declared before client, whose initializer takes the HTTP layer from this runtime.
    // Destruction runs in reverse, so the simulator goes first, then the client reference, then
    // the runtime.
    testing::ScopedRuntime rt;
    std::shared_ptr<HttpClient> client = rt.runtime().layer<HttpClient>();
    MakerServerSimulator server;
    sim::SimAccount account;
};

TEST_F(HttpClientTest, PostSendsMethodHeadersAndBodyAndDeliversTheReplyOnce) {
    const auto ex =
        exchange(*client, post(server, endpoint::kLogin,
                               "Email=ann%40example.com&password=p%26ss%2Bword", kBaseHeaders));
    EXPECT_EQ(ex.completions, 1);
    EXPECT_FALSE(ex.result.transportError.has_value());
    EXPECT_EQ(ex.result.httpStatus, 200);
    const auto reply = parse(ex.result.data);
    ASSERT_TRUE(reply.is_object());
    EXPECT_EQ(reply.value("Status", ""), "1");
    EXPECT_EQ(reply["Data"].value("Email", ""), "ann@example.com");

    const auto received = server.requests(endpoint::kLogin);
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received.front();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, endpoint::kLogin);  // no query on a POST
    EXPECT_EQ(r.body, "Email=ann%40example.com&password=p%26ss%2Bword");
    // The raw body was compared above; this compares the decoded field, showing that the server
    // reads back the original password.
    EXPECT_EQ(r.field("password"), "p&ss+word");
    EXPECT_EQ(r.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.header("AppKey"), "app-key-1");
    // An "Expect: 100-continue" header would have the client wait for an interim reply before it
    // sends the body, delaying the request.
    EXPECT_FALSE(r.header("Expect").has_value());
}

TEST_F(HttpClientTest, PostWithoutParametersCarriesAnEmptyBody) {
    const auto ex = exchange(*client, post(server, endpoint::kGetTranslation, "", kBaseHeaders));
    EXPECT_EQ(ex.result.httpStatus, 200);
    const auto received = server.requests(endpoint::kGetTranslation);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().method, "POST");
    // The length has to be stated as 0, not left out, so the server knows that no body follows.
    EXPECT_EQ(received.front().header("Content-Length"), "0");
    EXPECT_EQ(received.front().body, "");
}

TEST_F(HttpClientTest, GetCarriesItsQueryAndNoBody) {
    HttpRequest r;
    // The method is left at the default of HttpRequest, which the check for "GET" below relies on.
    // The query is part of the URL and has to come back unchanged in the target.
    r.url = server.origin() + endpoint::kGetFeatures + "?Sernum=ABC123";
    r.headers = kBaseHeaders;
    r.headers.emplace_back("token", account.token);
    const auto ex = exchange(*client, r);
    EXPECT_EQ(ex.result.httpStatus, 200);
    EXPECT_TRUE(parse(ex.result.data)["Data"]["history"].is_object());
    const auto received = server.requests(endpoint::kGetFeatures);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received.front().method, "GET");
    EXPECT_EQ(received.front().target, std::string(endpoint::kGetFeatures) + "?Sernum=ABC123");
    EXPECT_EQ(received.front().body, "");
}

// What the client hands back for each kind of reply: passed through as it
// came, with the HTTP status; a transport error only when no reply arrived.
struct ReplyCase {
    // Also becomes the test name's suffix, so it has to be unique in the list and free of spaces
    // and punctuation.
    const char* name;
    ScriptedReply reply;
    std::chrono::milliseconds timeout;
    // Empty when no HTTP reply is expected, which is different from any status number.
    std::optional<long> status;
    std::optional<std::string> data;  // exact body, when checked
    bool transportError;
};

// googletest finds this overload by argument type and prints the name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpClientReplies : public HttpClientTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(HttpClientReplies, ArePassedThrough) {
    const ReplyCase& c = GetParam();
    server.script(endpoint::kRobotDetailsBySN, c.reply);
    auto headers = kBaseHeaders;
    headers.emplace_back("token", account.token);
    auto request = post(server, endpoint::kRobotDetailsBySN, "SERNUM=ABC123", headers);
    // Set per case because the timeout is itself under test: a reply delayed by 2000 ms must fail
    // at a limit of 300 ms, one delayed by 200 ms must pass at 5000 ms.
    request.timeout = c.timeout;
    const auto ex = exchange(*client, request);
    EXPECT_EQ(ex.completions, 1);
    EXPECT_EQ(ex.result.httpStatus, c.status);
    EXPECT_EQ(ex.result.transportError.has_value(), c.transportError)
        << ex.result.transportError.value_or("");
    // An empty expectation means the body isn't checked, as in slowWithinTimeout. An expected ""
    // is checked, and requires an empty string to be present instead of no data.
    if (c.data) {
        EXPECT_EQ(ex.result.data, c.data);
    }
    if (c.transportError) {
        EXPECT_FALSE(ex.result.data.has_value());
    }
    // Exactly one request in each case, including the timeout and the 500: the client must not
    // retry by itself.
    EXPECT_EQ(server.count(endpoint::kRobotDetailsBySN), 1u);
}

// The last two fields separate the outcomes. "http500" expects status 500, body "" and no
// transport error, since a reply did arrive; "slowPastTimeout" expects neither status nor body,
// and a transport error.
INSTANTIATE_TEST_SUITE_P(
    Scripted, HttpClientReplies,
    ::testing::Values(ReplyCase{"http401", ScriptedReply::http(401, "denied"), 5000ms, 401,
                                "denied", false},
                      ReplyCase{"http500", ScriptedReply::http(500, ""), 5000ms, 500, "", false},
                      ReplyCase{"notJson", ScriptedReply::notJson("<html>busy</html>"), 5000ms, 200,
                                "<html>busy</html>", false},
                      ReplyCase{"emptyBody", ScriptedReply::raw(""), 5000ms, 200, "", false},
                      ReplyCase{"serverStatus", ScriptedReply::withStatus("-9", "wrong"), 5000ms,
                                200, R"({"Alert":"wrong","Status":"-9"})", false},
                      // A redirect is handed back, never followed.
                      ReplyCase{"redirect",
                                [] {
                                    auto r = ScriptedReply::http(302, "");
                                    // A client that followed this would report the outcome of a
                                    // connection to port 1 instead of the 302 expected below.
                                    r.headers = {{"Location", "http://127.0.0.1:1/elsewhere"}};
                                    return r;
                                }(),
                                5000ms, 302, "", false},
                      ReplyCase{"slowPastTimeout", ScriptedReply::withStatus("1").after(2000ms),
                                300ms, std::nullopt, std::nullopt, true},
                      ReplyCase{"slowWithinTimeout", ScriptedReply::slow(200ms), 5000ms, 200,
                                std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, TransfersRunSideBySideOnTheOneWorker) {
    // Applies to each request to this endpoint, so all eight replies are held back by the same 400
    // ms.
    server.scriptAlways(endpoint::kIsEmailExists, ScriptedReply::slow(400ms));
    constexpr int kCount = 8;
    // Shared with the completions, because a failed wait leaves the test while transfers may still
    // be under way.
    auto done = std::make_shared<int>(0);
    auto statuses = std::make_shared<std::vector<long>>();
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kCount; ++i) {
        client->send(post(server, endpoint::kIsEmailExists, "Email=x", kBaseHeaders),
                     [done, statuses](HttpResult r) {
                         ++*done;
                         // A transfer without an HTTP status is recorded as 0, so it spoils the
                         // comparison with eight 200s instead of going unnoticed.
                         statuses->push_back(r.httpStatus.value_or(0));
                     });
    }
    // 8 * 400 ms is 3200 ms in sequence, above the 2500 ms limit below, while side by side they
    // need little more than 400 ms. Raising the limit past 3200 ms would make the check
    // meaningless.
    ASSERT_TRUE(testing::pumpUntil([&] { return *done == kCount; }, 10000ms));
    // One after the other would take kCount * 400 ms.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2500ms);
    EXPECT_EQ(*statuses, std::vector<long>(kCount, 200));
}

TEST_F(HttpClientTest, HeldRepliesWaitForReleaseAndScriptsAreUsedInOrder) {
    // The 2 makes this script serve two requests; the 500 queued after it is then left for the
    // third.
    server.script(endpoint::kIsEmailExists, ScriptedReply::heldUntilReleased(), 2);
    server.script(endpoint::kIsEmailExists, ScriptedReply::http(500));
    auto done = std::make_shared<std::vector<long>>();
    for (int i = 0; i < 2; ++i) {
        client->send(
            post(server, endpoint::kIsEmailExists, "Email=ann%40example.com", kBaseHeaders),
            [done](HttpResult r) { done->push_back(r.httpStatus.value_or(0)); });
    }
    // Both requests must be at the server before the completions are checked. Otherwise the empty
    // list below could just mean that nothing had been sent yet.
    ASSERT_TRUE(server.waitForRequests(endpoint::kIsEmailExists, 2, 5000ms));
    // Gives a reply that was wrongly let through the time to reach the main queue before the list
    // is expected to be empty.
    testing::pumpUntil([] { return false; }, 100ms);
    EXPECT_TRUE(done->empty());
    server.release();
    ASSERT_TRUE(testing::pumpUntil([&] { return done->size() == 2; }, 5000ms));
    EXPECT_EQ(*done, (std::vector<long>{200, 200}));
    // The third request gets the next script, the fourth the table again.
    EXPECT_EQ(exchange(*client, post(server, endpoint::kIsEmailExists, "Email=x", kBaseHeaders))
                  .result.httpStatus,
              500);
    const auto table = exchange(
        *client, post(server, endpoint::kIsEmailExists, "Email=ann%40example.com", kBaseHeaders));
    // With the scripts used up, the server answers from its own accounts and finds the fixture's
    // address. The fallback is false, so a missing field fails too.
    EXPECT_EQ(parse(table.result.data)["Data"].value("isEmailExists", false), true);
}

TEST_F(HttpClientTest, TheTableRefusesAStaleTokenAndASecondUseOfARefreshToken) {
    // What the account layer relies on when it refreshes and replays.
    auto withToken = [&](const std::string& token) {
        // A copy per call, so the old and the new token are never sent together.
        auto h = kBaseHeaders;
        h.emplace_back("token", token);
        return h;
    };
    EXPECT_EQ(exchange(*client, post(server, endpoint::kRobotDetailsBySN, "SERNUM=ABC123",
                                     withToken(account.token)))
                  .result.httpStatus,
              200);
    // Kept in a variable because the same body is sent twice: the first use must renew the token,
    // the second must be refused.
    const std::string refreshBody = "Email=ann%40example.com&refresh_token=" + account.refreshToken;
    const auto first =
        exchange(*client, post(server, endpoint::kRefreshToken, refreshBody, kBaseHeaders));
    const auto renewed = parse(first.result.data);
    EXPECT_EQ(renewed.value("Status", ""), "1");
    const std::string newToken = renewed["Data"].value("token", "");
    EXPECT_FALSE(newToken.empty());
    // The refresh must issue a different token, or the checks below could not tell the stale one
    // from the new.
    EXPECT_NE(newToken, account.token);

    const auto again =
        exchange(*client, post(server, endpoint::kRefreshToken, refreshBody, kBaseHeaders));
    // This refusal is read from the "Status" in the JSON body, whereas the stale token below is
    // refused with HTTP status 401. A caller has to look at both places.
    EXPECT_EQ(parse(again.result.data).value("Status", ""), "-9");
    EXPECT_EQ(exchange(*client, post(server, endpoint::kRobotDetailsBySN, "SERNUM=ABC123",
                                     withToken(account.token)))
                  .result.httpStatus,
              401);
    EXPECT_EQ(exchange(*client, post(server, endpoint::kRobotDetailsBySN, "SERNUM=ABC123",
                                     withToken(newToken)))
                  .result.httpStatus,
              200);
}

// ------------------------------------------------------------------- HTTPS

class HttpsClientTest : public ::testing::Test {
  protected:
    // Each test gets its own CA and server certificate, written to its temporary directory.
    void SetUp() override {
        auto made = sim::TestCertificates::generate(dir.path());
        ASSERT_TRUE(made.has_value());
        certs = *made;
    }
    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value. The
    // server is handed back even if it failed to start, with the failure already recorded.
    std::unique_ptr<MakerServerSimulator> serve(const sim::TestCertificates& c) {
        MakerServerSimulator::Options o;
        o.certFile = c.certFile;
        o.keyFile = c.keyFile;
        auto s = std::make_unique<MakerServerSimulator>(o);
        EXPECT_TRUE(s->start());
        return s;
    }

    // First member, so it is destroyed last and the certificate files outlive the runtime and its
    // client.
    testing::TempDir dir;
    sim::TestCertificates certs;
    testing::ScopedRuntime rt;
    std::shared_ptr<HttpClient> client = rt.runtime().layer<HttpClient>();
};

TEST_F(HttpsClientTest, AServerSignedByTheTrustedTestCaIsReached) {
    testing::TempDir certDir;
    auto server = MakerServerSimulator::startHttps(certDir.path());
    ASSERT_NE(server, nullptr);
    // rfind with position 0 tests for a prefix. The host is an IP address, so the certificate has
    // to be valid for that address and not just for a DNS name.
    ASSERT_EQ(server->origin().rfind("https://127.0.0.1:", 0), 0u);
    // Must precede the request: this CA belongs to the test, so without it the server's
    // certificate would be refused.
    client->setCaFile(server->caFile());
    const auto ex =
        exchange(*client, post(*server, endpoint::kIsEmailExists, "Email=a%40b.c", kBaseHeaders));
    EXPECT_EQ(ex.completions, 1);
    EXPECT_FALSE(ex.result.transportError.has_value()) << ex.result.transportError.value_or("");
    EXPECT_EQ(ex.result.httpStatus, 200);
    EXPECT_EQ(parse(ex.result.data).value("Status", ""), "1");
    EXPECT_EQ(server->count(endpoint::kIsEmailExists), 1u);
}

struct UntrustedCase {
    const char* name;
    bool trustOtherCa;           // trust a CA, but not the one that signed the server
    bool wrongName;              // the server's certificate names another host
    bool missingCaFile = false;  // the CA file to trust does not exist
};

// Shows the case name in failure messages in place of the struct's bytes.
void PrintTo(const UntrustedCase& c, std::ostream* os) {
    *os << c.name;
}

class HttpsRefusal : public HttpsClientTest, public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(HttpsRefusal, IsATransportErrorAndNothingReachesTheServer) {
    const auto& c = GetParam();
    // Starts as the fixture's certificate and is replaced in the wrong-name case alone; the other
    // cases vary what the client trusts.
    sim::TestCertificates served = certs;
    if (c.wrongName) {
        sim::TestCertificates::Names names;
        names.ipAddresses = {};
        names.dnsNames = {"other.invalid"};
        auto other = sim::TestCertificates::generate(dir.path(), "named-", names);
        ASSERT_TRUE(other.has_value());
        served = *other;
        // The CA that signed this certificate is trusted on purpose, leaving the name as the one
        // reason for refusal.
        client->setCaFile(other->caFile);
    } else if (c.missingCaFile) {
        // A CA file that cannot be loaded has to fail the request, not leave the connection
        // unchecked.
        client->setCaFile(dir.file("no-such-ca.pem"));
    } else if (c.trustOtherCa) {
        auto other = sim::TestCertificates::generate(dir.path(), "other-");
        ASSERT_TRUE(other.has_value());
        client->setCaFile(other->caFile);
    }
    auto server = serve(served);
    const auto ex =
        exchange(*client, post(*server, endpoint::kLogin, "Email=a&password=secret", kBaseHeaders));
    EXPECT_EQ(ex.completions, 1);
    EXPECT_TRUE(ex.result.transportError.has_value());
    EXPECT_FALSE(ex.result.httpStatus.has_value());
    EXPECT_FALSE(ex.result.data.has_value());
    // The request carries a password, so the refusal must come during the handshake, before any of
    // it is sent.
    EXPECT_EQ(server->count(endpoint::kLogin), 0u);
}

// The first case sets no flag, so no branch calls setCaFile() and the client keeps its default
// trust, which doesn't include the test CA.
INSTANTIATE_TEST_SUITE_P(Certificates, HttpsRefusal,
                         ::testing::Values(UntrustedCase{"systemStoreOnly", false, false},
                                           UntrustedCase{"anotherCa", true, false},
                                           UntrustedCase{"wrongHostName", false, true},
                                           UntrustedCase{"missingCaFile", false, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quellarion

namespace quellarion {
namespace {

TEST(MakerServerSimulatorLifecycleTest, StopRightAfterStartReturns) {
    // A stop that comes before the listen loop has begun must still end it.
    for (int i = 0; i < 20; ++i) {
        // A new simulator each round, as the outcome depends on thread timing: twenty tries make
        // it likelier that stop() overtakes the listen loop. If stop() failed to end the loop, the
        // test would hang instead of failing an assertion.
        sim::MakerServerSimulator server(sim::MakerServerSimulator::Options{});
        ASSERT_TRUE(server.start());
        server.stop();
    }
}

}  // namespace
}  // namespace quellarion
