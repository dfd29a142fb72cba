// The cleaning-history store against dynalite on 127.0.0.1: a table created
// and filled by each test, read through the kit's own signed Query client and
// the real HTTP client.
#include "cloud/history/DynamoDBManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cloud/history/DynamoDBClient.h"
#include "cloud/history/IotCredentialsProvider.h"
#include "cloud/history/QuellarionDBManager.h"
#include "integration/HistoryTableFixture.h"
#include "platform/AwsServiceConfiguration.h"
#include "quellarion/QuellarionApp.h"
#include "support/PeerProcess.h"
#include "support/Pump.h"
#include "support/TempDir.h"

namespace quellarion {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using detail::DynamoDBClient;
using detail::IotCredentialsProvider;
using testing::kRegion;
using testing::Row;

// What one query's completion delivered. The tests hold it in a shared_ptr that the completion
// copies, so a completion that comes late still writes into a live object. `calls` shows a second
// completion that `result` alone would hide, because the second result would simply replace the
// first.
struct Outcome {
    int calls = 0;
    std::optional<DynamoDBResponseType> result;

    // Keeps the order in which the store returned the items, which is what the order checks
    // compare. An item without a count shows up as -1 instead of vanishing. An error and a query
    // still pending also give an empty vector, so a test that expects no items has to assert
    // success first.
    std::vector<std::int64_t> counts() const {
        std::vector<std::int64_t> out;
        if (result && result->asSuccess()) {
            for (const auto& item : *result->asSuccess()) {
                out.push_back(item.rTurnOnCount.value_or(-1));
            }
        }
        return out;
    }
    // Empty both for a success and while no result has arrived, so it can be streamed into any
    // assertion message.
    std::string error() const {
        return result && result->asError() ? result->asError()->description() : std::string();
    }
};

class DynamoDBManagerTest : public testing::HistoryTableTest {
  protected:
    // Runs one query and waits for its one completion.
    std::shared_ptr<Outcome> query(const DynamoDBManager& manager, std::int64_t count,
                                   ComparingType type, std::int64_t limit) {
        auto out = std::make_shared<Outcome>();
        manager.getItemsFor(count, type, limit, [out](DynamoDBResponseType r) {
            ++out->calls;
            out->result = std::move(r);
        });
        // This check comes before anything pumps the queue, so it also catches a failure the
        // manager detects at once, such as a bad limit, being reported from within getItemsFor.
        EXPECT_EQ(out->calls, 0) << "never inside the caller's stack";
        waitForOne(*out);
        return out;
    }
};

TEST_F(DynamoDBManagerTest, EachComparisonReadsNewestFirstUpToTheLimit) {
    fillRange(1, 8);
    fill({{"MU2", 5}, {"MU2", 4}});  // another robot's cycles are never read
    const DynamoDBManager manager("MU1", configuration());
    // Against cycles 1 to 8: "at most 5, limit 3" starts at 5 and stops after 3; with limit 50 the
    // history ends first, at 1. A count of 100 lies past the newest cycle, so the read begins at
    // 8. A condition that matches nothing, such as equal to 9 or less than 1, is an empty success
    // and not an error.
    const struct {
        ComparingType type;
        std::int64_t count;
        std::int64_t limit;
        std::vector<std::int64_t> expected;
    } cases[] = {
        {ComparingType::lessThanOrEqual, 5, 3, {5, 4, 3}},
        {ComparingType::lessThanOrEqual, 5, 50, {5, 4, 3, 2, 1}},
        {ComparingType::lessThanOrEqual, 100, 2, {8, 7}},
        {ComparingType::equal, 5, 3, {5}},
        {ComparingType::equal, 9, 3, {}},
        {ComparingType::lessThan, 5, 3, {4, 3, 2}},
        {ComparingType::lessThan, 1, 3, {}},
        {ComparingType::lessThanOrEqual, 0, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(text(c.type) + " " + std::to_string(c.count) + " limit " +
                     std::to_string(c.limit));
        const auto out = query(manager, c.count, c.type, c.limit);
        ASSERT_TRUE(out->result && out->result->asSuccess()) << out->error();
        EXPECT_EQ(out->counts(), c.expected);
    }
    // What reached the service: the constant expression, the values apart, a
    // backward read of `limit` items, signed with the session's token.
    const json body = json::parse(http->sent.front().body);
    // The recorded requests are not cleared between the cases, so the front one belongs to the
    // first case: count 5, limit 3. The count travels as the string "5" because DynamoDB's JSON
    // carries numbers as text.
    EXPECT_EQ(body["TableName"], table);
    EXPECT_EQ(body["KeyConditionExpression"], "musn = :val AND rTurnOnCount <= :rTurnOnCountVal");
    EXPECT_EQ(body["ExpressionAttributeValues"],
              json::parse(R"({":val": {"S": "MU1"}, ":rTurnOnCountVal": {"N": "5"}})"));
    EXPECT_EQ(body["Limit"], 3);
    // The backward read decides which items the limit keeps, not just their order: a forward read
    // of "at most 5, limit 3" would return 1, 2, 3, the oldest cycles instead of the newest.
    EXPECT_EQ(body["ScanIndexForward"], false);
    EXPECT_FALSE(body.contains("ConsistentRead"));
    EXPECT_EQ(http->header(0, "x-amz-target"), "DynamoDB_20120810.Query");
    EXPECT_EQ(http->header(0, "x-amz-security-token"), "session-token");
    // The credential scope has the signing date between the key and the region. That date follows
    // the real clock here, so the parts before and after it are checked separately.
    EXPECT_EQ(
        http->header(0, "authorization").rfind("AWS4-HMAC-SHA256 Credential=ASIASESSIONKEY/", 0),
        0u);
    EXPECT_NE(http->header(0, "authorization").find("/eu-west-1/dynamodb/aws4_request"),
              std::string::npos);
}

TEST_F(DynamoDBManagerTest, AnEmptyTableOrAnUnknownRobotGivesAnEmptySuccess) {
    const DynamoDBManager manager("MU1", configuration());
    // No history is reported as a success with no items, which lets a caller tell it from a failed
    // read.
    auto out = query(manager, 10, ComparingType::lessThanOrEqual, 5);
    ASSERT_TRUE(out->result && out->result->asSuccess()) << out->error();
    EXPECT_TRUE(out->result->asSuccess()->empty());
    // A serial that tries to widen the condition is only a value that matches nothing.
    fillRange(1, 3);
    // MU1 has rows by now, so the empty answer proves something: a condition widened by the quote
    // and the OR would return cycles 3, 2 and 1.
    const DynamoDBManager odd("MU1' OR musn <> 'x", configuration());
    out = query(odd, 10, ComparingType::lessThanOrEqual, 5);
    ASSERT_TRUE(out->result && out->result->asSuccess()) << out->error();
    EXPECT_TRUE(out->result->asSuccess()->empty());
}

TEST_F(DynamoDBManagerTest, ItemsWithoutSystemDataAreDroppedFromTheOnePageRead) {
    // Newest first: 12 and 11 have no system data, 10 is another kind of
    // pickup, then 9 .. 1 (7 without a pickup mode).
    std::vector<Row> rows{{"MU1", 12, 0, false}, {"MU1", 11, 0, false}, {"MU1", 10, 1}};
    // These rows leave out the last field and so do have system data. Only cycle 7 gets an empty
    // pickup mode; the others get mode 0.
    for (int c = 1; c <= 9; ++c) {
        rows.push_back({"MU1", c, c == 7 ? std::optional<int>() : 0});
    }
    fill(rows);
    const DynamoDBManager manager("MU1", configuration());
    // With count 12 and limit 3 the page is 12, 11, 10; the first two are dropped and 10 is left.
    // With limit 5 the page is 12 to 8, which leaves 10, 9, 8. Cycle 10 stays although its pickup
    // mode is 1, since this level filters on system data only.
    const struct {
        const char* name;
        std::int64_t count;
        std::int64_t limit;
        std::vector<std::int64_t> expected;
    } cases[] = {
        // The limit counts the items read, before those without system data
        // are dropped; older items are not read to make up for them.
        {"a page of items without system data", 12, 2, {}},
        {"one item left of three", 12, 3, {10}},
        {"pickups are the caller's to leave out", 12, 5, {10, 9, 8}},
        {"end of history: fewer than asked", 3, 5, {3, 2, 1}},
        {"exactly the last items", 4, 2, {4, 3}},
        {"one at a time", 12, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the request count below would include the queries of earlier cases.
        http->sent.clear();
        const auto out = query(manager, c.count, ComparingType::lessThanOrEqual, c.limit);
        ASSERT_TRUE(out->result && out->result->asSuccess()) << out->error();
        EXPECT_EQ(out->counts(), c.expected);
        ASSERT_EQ(http->sent.size(), 1u) << "one query, its first page only";
        // A Query that continues an earlier page names its starting point in ExclusiveStartKey, so
        // its absence shows that the read began at the newest matching item.
        EXPECT_FALSE(json::parse(http->sent.front().body).contains("ExclusiveStartKey"));
    }
}

TEST_F(DynamoDBManagerTest, AShortPageIsNotFilledFromOlderItems) {
    // Only the two oldest of thirty cycles have system data: a page of the two
    // newest holds nothing, and the table's continuation key is not followed.
    std::vector<Row> rows;
    // Cycles 1 and 2 alone get system data. The read from 30 with limit 2 takes 30 and 29, drops
    // both, and never gets down to them.
    for (int c = 1; c <= 30; ++c) {
        rows.push_back({"MU1", c, 0, c <= 2});
    }
    fill(rows);
    const DynamoDBManager manager("MU1", configuration());
    const auto out = query(manager, 30, ComparingType::lessThanOrEqual, 2);
    ASSERT_TRUE(out->result && out->result->asSuccess()) << out->error();
    EXPECT_TRUE(out->counts().empty());
    ASSERT_EQ(http->sent.size(), 1u);
    // The caller's limit goes out unchanged; it is not raised to allow for items that may be
    // dropped.
    EXPECT_EQ(json::parse(http->sent.front().body)["Limit"], 2);
}

TEST_F(DynamoDBManagerTest, LastOperationSkipsPickupsAmongTheTenMostRecentItems) {
    // In "newest eligible" the search starts at 5, passes over 5 and 4 because their pickup mode
    // is 1, and settles on 3. A missing mode counts as eligible, so 4 is taken in the second case.
    // A cycle without system data is never a candidate, even with mode 0.
    const struct {
        const char* name;
        std::vector<Row> rows;
        std::int64_t count;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"newest eligible", {{"MU1", 3}, {"MU1", 4, 1}, {"MU1", 5, 1}}, 5, 3},
        {"absent pickup mode counts", {{"MU1", 3}, {"MU1", 4, std::nullopt}}, 4, 4},
        {"inclusive start", {{"MU1", 3}, {"MU1", 4}}, 4, 4},
        {"nothing eligible", {{"MU1", 1, 1}, {"MU1", 2, 1}}, 9, std::nullopt},
        {"no system data", {{"MU1", 1, 0, false}}, 9, std::nullopt},
        {"empty table", {}, 9, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses the serial MU1, so rows left from the case before would be found too;
        // "empty table" would then return a cycle.
        useFreshTable();
        fill(c.rows);
        const QuellarionDBManager store("MU1", configuration());
        // An empty record is a valid answer, so `calls` is what separates "nothing eligible" from
        // "not answered yet". The lambda captures this local by reference, so the wait below must
        // see the completion before the iteration ends.
        struct {
            int calls = 0;
            std::optional<HistoryCycleInfoModel> record;
        } out;
        store.getLastOperation(c.count, [&](std::optional<HistoryCycleInfoModel> r) {
            ++out.calls;
            if (r) {
                out.record.emplace(*r);
            }
        });
        waitForOne(out);
        ASSERT_EQ(out.record.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(out.record->rTurnOnCount, *c.expected);
            // The work time expected for a row depends on its count, for example 103 for cycle 3,
            // so this shows that the rest of the record comes from the same item as the count.
            EXPECT_EQ(out.record->totlaTimeofWork, 100 + *c.expected);
        }
    }
    // Only the ten most recent items are looked at, in one query: an eligible
    // cycle under ten pickups is found, one under eleven is not.
    const struct {
        const char* name;
        int pickups;
        std::optional<std::int64_t> expected;
    } depths[] = {{"under nine pickups", 9, 1},
                  {"under ten pickups", 10, std::nullopt},
                  {"under eleven pickups", 11, std::nullopt}};
    for (const auto& d : depths) {
        SCOPED_TRACE(d.name);
        useFreshTable();
        std::vector<Row> rows{{"MU1", 1}};
        // Cycle 1 is the eligible one and the pickups are stacked above it. With 9 pickups the
        // read starts at 10 and its ten items reach down to 1. With 10 it starts at 11 and ends at
        // 2, one short of cycle 1, so nothing is found.
        for (int c = 2; c <= d.pickups + 1; ++c) {
            rows.push_back({"MU1", c, 1});
        }
        fill(rows);
        http->sent.clear();
        const QuellarionDBManager store("MU1", configuration());
        struct {
            int calls = 0;
            std::optional<HistoryCycleInfoModel> record;
        } out;
        store.getLastOperation(d.pickups + 1, [&](std::optional<HistoryCycleInfoModel> r) {
            ++out.calls;
            if (r) {
                out.record.emplace(*r);
            }
        });
        waitForOne(out);
        ASSERT_EQ(out.record.has_value(), d.expected.has_value());
        if (d.expected) {
            EXPECT_EQ(out.record->rTurnOnCount, *d.expected);
        }
        ASSERT_EQ(http->sent.size(), 1u);
        // getLastOperation takes no limit from its caller; the depth of ten is its own.
        EXPECT_EQ(json::parse(http->sent.front().body)["Limit"], 10);
    }
}

TEST_F(DynamoDBManagerTest, FailuresCompleteOnceWithAnError) {
    fillRange(1, 3);
    // `requests` tells how far a failing query got: 0 means it was refused before anything was
    // handed to the HTTP client, 1 that it was sent once and not retried. `make` is a function so
    // that a case changes the settings only when its turn comes, just before its manager is built.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<DynamoDBManager>()> make;
        std::int64_t limit;
        std::string errorPart;
        std::size_t requests;
    };
    // The settings are not put back between cases, so the order matters: "no table" needs the
    // endpoint that still answers and therefore runs before the two cases that replace it. Those
    // two keep the missing table name, which has no effect because they never reach a service.
    const std::vector<Case> cases = {
        {"no configuration", [] { return std::make_unique<DynamoDBManager>("MU1", nullptr); }, 5,
         "no history client", 0},
        {"a limit below one",
         [&] { return std::make_unique<DynamoDBManager>("MU1", configuration()); }, 0, "at least 1",
         0},
        {"no table",
         [&] {
             auto s = QuellarionApp::settings();
             s.historyTableName = "missing_table";
             QuellarionApp::setSettings(s);
             return std::make_unique<DynamoDBManager>("MU1", configuration());
         },
         5, "ResourceNotFoundException", 1},
        {"service down",
         [&] {
             auto s = QuellarionApp::settings();
             // Nothing is expected to listen on a free port, so the connection fails. The request
             // still counts as one because the client was asked to send it.
             s.historyEndpoint = "http://127.0.0.1:" + std::to_string(testing::freeLoopbackPort());
             QuellarionApp::setSettings(s);
             return std::make_unique<DynamoDBManager>("MU1", configuration());
         },
         5, "could not be reached", 1},
        {"endpoint that is no URL",
         [&] {
             auto s = QuellarionApp::settings();
             // A bare host name without a scheme is rejected while the URL is parsed, hence no
             // request.
             s.historyEndpoint = "dynamodb.local";
             QuellarionApp::setSettings(s);
             return std::make_unique<DynamoDBManager>("MU1", configuration());
         },
         5, "not a valid URL", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http->sent.clear();
        auto manager = c.make();
        const auto out = query(*manager, 3, ComparingType::lessThanOrEqual, c.limit);
        // A query that wrongly succeeds fails here too, since its error text is empty and cannot
        // contain the expected part.
        EXPECT_NE(out->error().find(c.errorPart), std::string::npos) << out->error();
        EXPECT_EQ(http->sent.size(), c.requests);
    }
}

TEST_F(DynamoDBManagerTest, AQueryCompletesOnceAlsoWhenItsManagerIsGone) {
    fillRange(1, 3);
    auto out = std::make_shared<Outcome>();
    {
        // The store is destroyed at the end of this block, before the test waits. The pending
        // query must therefore keep alive whatever it needs to finish and to call back.
        const QuellarionDBManager store("MU1", configuration());
        // The limit comes before the comparison here, the reverse of getItemsFor: cycles up to 3,
        // at most 2 of them, which gives 3 and 2.
        store.getHistoryItemsFor(3, 2, ComparingType::lessThanOrEqual,
                                 [out](DynamoDBResponseType r) {
                                     ++out->calls;
                                     out->result = std::move(r);
                                 });
    }
    waitForOne(*out);
    EXPECT_EQ(out->counts(), (std::vector<std::int64_t>{3, 2}));
}

TEST_F(DynamoDBManagerTest, ExpiredCredentialsAreRenewedBeforeTheQuery) {
    fillRange(1, 3);
    // The suffix ends up in the access key, so the Authorization header reveals which record
    // signed a request: "OLD" gives ASIAOLD.
    auto record = [](const std::string& n, const std::string& expiry) {
        auto r = std::make_shared<AWSDynamicCredentialsModel>();
        r->accessKeyID = "ASIA" + n;
        r->secretAccessKey = "secret-" + n;
        r->token = "token-" + n;
        r->tokenExpiration = expiry;
        return r;
    };
    struct Case {
        const char* name;
        std::string expiry;
        std::optional<std::string> renewedExpiry;  // absent: the renewal is refused
        std::string expectedKey;                   // empty: the query fails
        int renewals;
    };
    // An expiry is accepted with or without fractions of a second. One that cannot be read does
    // not count as expired: the old key is used and no renewal is made. If the renewed record has
    // expired as well, the query fails after that single renewal instead of asking again.
    const Case cases[] = {
        {"valid", "2099-01-01T00:00:00Z", {}, "ASIAOLD", 0},
        {"expired", "2001-01-01T00:00:00Z", "2099-01-01T00:00:00.000Z", "ASIANEW", 1},
        {"about to expire", "", "2099-01-01T00:00:00Z", "ASIANEW", 1},
        {"expired, renewal refused", "2001-01-01T00:00:00Z", {}, "", 1},
        {"renewed ones expired too", "2001-01-01T00:00:00Z", "2001-01-02T00:00:00Z", "", 1},
        {"expiry unreadable", "soon", {}, "ASIAOLD", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http->sent.clear();
        int renewals = 0;
        std::string expiry = c.expiry;
        if (expiry.empty()) {
            // Thirty seconds from now: inside the renewal margin.
            const auto t =
                std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + 30s);
            char buffer[32];
            // The trailing Z means UTC, so the time has to be broken down with gmtime; local time
            // would shift the expiry by the zone's offset.
            std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
            expiry = buffer;
        }
        auto provider = std::make_shared<IotCredentialsProvider>(
            "MU1", record("OLD", expiry),
            [&](const std::optional<std::string>& mu, detail::IotCredentialsRequest::Callback cb) {
                ++renewals;
                EXPECT_EQ(mu, "MU1");
                auto renewed = c.renewedExpiry ? record("NEW", *c.renewedExpiry) : nullptr;
                // The answer is posted and not given on the spot, so the renewal is still open
                // when the second query asks for credentials. An immediate answer would end it
                // before there was anything to share.
                rt.queue().post([cb, renewed] {
                    cb(renewed, renewed
                                    ? std::nullopt
                                    : std::optional(AWSConnectionStatus::failure(
                                          AWSConnectionStatusFailureType::quellarionServerError)));
                });
            });
        const DynamoDBManager manager("MU1", configuration(provider));
        // Two queries at once share one renewal.
        const auto first = std::make_shared<Outcome>();
        // Started without waiting, so that it overlaps with the query made next; only that second
        // call begins to pump the queue.
        manager.getItemsFor(3, ComparingType::lessThanOrEqual, 5, [first](DynamoDBResponseType r) {
            ++first->calls;
            first->result = std::move(r);
        });
        const auto out = query(manager, 3, ComparingType::lessThanOrEqual, 5);
        waitForOne(*first);
        EXPECT_EQ(renewals, c.renewals);
        // Both queries must share the outcome of the renewal, whether it succeeded or was refused.
        for (const auto* o : {first.get(), out.get()}) {
            if (c.expectedKey.empty()) {
                EXPECT_NE(o->error().find("no credentials"), std::string::npos) << o->error();
            } else {
                ASSERT_TRUE(o->result && o->result->asSuccess()) << o->error();
                EXPECT_EQ(o->counts(), (std::vector<std::int64_t>{3, 2, 1}));
            }
        }
        // Without usable credentials neither query is sent, not even unsigned; otherwise each is
        // sent exactly once.
        ASSERT_EQ(http->sent.size(), c.expectedKey.empty() ? 0u : 2u);
        for (std::size_t i = 0; i < http->sent.size(); ++i) {
            // The credential must directly follow the algorithm name and its space, at offset 17.
            // The slash after the key rules out a longer key that merely starts the same way.
            EXPECT_EQ(http->header(i, "authorization").find("Credential=" + c.expectedKey + "/"),
                      std::string("AWS4-HMAC-SHA256 ").size());
        }
    }
}

TEST_F(DynamoDBManagerTest, ARefusalOfTheCredentialsFailsTheQueryAndTheNextOneRenewsThem) {
    fillRange(1, 2);
    // Has the shape of a DynamoDB error: status 400 and a `__type` whose part after the # names
    // the exception. That name is what the query's error text is searched for.
    auto refusal = [](const char* type) {
        platform::HttpResult r;
        r.httpStatus = 400;
        r.data = json{{"__type", std::string("com.amazon.coral.service#") + type},
                      {"message", "The security token included in the request is expired"}}
                     .dump();
        return r;
    };
    for (const char* type : {"ExpiredTokenException", "UnrecognizedClientException"}) {
        SCOPED_TRACE(type);
        http->sent.clear();
        http->scripted.push_back(refusal(type));
        int renewals = 0;
        // Neither this record nor its copy below is given an expiry, so the clock gives no cause
        // for renewal and only the refusal can lead to one. The two differ in the access key
        // alone, which is enough to tell them apart in the header.
        auto fresh = std::make_shared<AWSDynamicCredentialsModel>();
        fresh->accessKeyID = "ASIAFRESH";
        fresh->secretAccessKey = "fresh-secret";
        fresh->token = "fresh-token";
        auto first = std::make_shared<AWSDynamicCredentialsModel>(*fresh);
        first->accessKeyID = "ASIAFIRST";
        auto provider = std::make_shared<IotCredentialsProvider>(
            "MU1", first,
            [&](const std::optional<std::string>&, detail::IotCredentialsRequest::Callback cb) {
                ++renewals;
                rt.queue().post([cb, fresh] { cb(fresh, std::nullopt); });
            });
        const DynamoDBManager manager("MU1", configuration(provider));
        // The refused query completes once with the refusal; nothing is sent again.
        const auto refused = query(manager, 2, ComparingType::lessThanOrEqual, 5);
        EXPECT_NE(refused->error().find(type), std::string::npos) << refused->error();
        // The refusal alone fetches nothing; the renewal waits until another query needs
        // credentials.
        EXPECT_EQ(renewals, 0);
        ASSERT_EQ(http->sent.size(), 1u);
        EXPECT_NE(http->header(0, "authorization").find("Credential=ASIAFIRST/"),
                  std::string::npos);
        // The next query renews the credentials before it is sent.
        const auto next = query(manager, 2, ComparingType::lessThanOrEqual, 5);
        EXPECT_EQ(next->counts(), (std::vector<std::int64_t>{2, 1})) << next->error();
        EXPECT_EQ(renewals, 1);
        ASSERT_EQ(http->sent.size(), 2u);
        EXPECT_NE(http->header(1, "authorization").find("Credential=ASIAFRESH/"),
                  std::string::npos);
        // Keeps a scripted answer from carrying over to the next exception type.
        http->scripted.clear();
    }
}

// Runs the independent signer (the AWS SDK's, under node) on the request the
// client put on the wire: the same signature for the same date and input.
TEST_F(DynamoDBManagerTest, TheWireRequestIsSignedAsTheSdkSignerSignsIt) {
    // Without the variable the paths are taken relative to the working directory, which then has
    // to be the source root.
    const char* source = std::getenv("QUELLARION_SOURCE_DIR");
    const std::string peers = std::string(source ? source : ".") + "/tests/peers";
    {
        std::ifstream marker(peers + "/node_modules/@smithy/signature-v4/package.json");
        ASSERT_TRUE(marker.good()) << "the signer package is missing: run scripts/install-deps.sh";
    }
    using namespace std::chrono;
    // The client's clock is fixed at this moment, and the signer below gets the same one as text,
    // 2024-03-05T07:08:09Z. The date is part of what is signed, so changing only one of them makes
    // the signatures differ.
    const auto date = sys_days{year{2024} / 3 / 5} + hours{7} + minutes{8} + seconds{9};
    const platform::AwsCredentials creds{"ASIAEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
                                         std::string("IQoJb3JpZ2lu+X2VjE/Jm==")};
    // Built directly and not through DynamoDBManager, because the clock can be passed in here.
    auto client = std::make_shared<DynamoDBClient>(
        configuration(std::make_shared<platform::StaticCredentialsProvider>(creds)),
        s_dynalite->endpoint(), http, [date] { return date; });
    DynamoDBClient::Query q;
    q.tableName = table;
    q.keyConditionExpression = "musn = :val";
    q.expressionAttributeValues = json{{":val", {{"S", "MU1"}}}};
    q.limit = 5;
    std::optional<DynamoDBClient::Result> result;
    // What the query returns is of no interest; waiting for its result only ensures that the
    // request has been recorded.
    client->query(q, [&](DynamoDBClient::Result r) { result = std::move(r); });
    ASSERT_TRUE(testing::pumpUntil([&] { return result.has_value(); }));
    ASSERT_EQ(http->sent.size(), 1u);
    const auto& sent = http->sent.front();

    json headers = json::array();
    // Only these two are passed on as plain headers. Host, date and token reach the signer as
    // inputs of their own, and any additional header could enter the signed list and change the
    // signature.
    for (const auto& [k, v] : sent.headers) {
        if (k == "content-type" || k == "x-amz-target") {
            headers.push_back(json::array({k, v}));
        }
    }
    const json input{{"mode", "headers"},
                     {"service", "dynamodb"},
                     {"region", kRegion},
                     {"date", "2024-03-05T07:08:09Z"},
                     {"accessKeyId", creds.accessKeyId},
                     {"secretAccessKey", creds.secretAccessKey},
                     {"sessionToken", *creds.sessionToken},
                     {"request",
                      {{"method", sent.method},
                       {"host", http->header(0, "host")},
                       {"path", "/"},
                       {"query", json::array()},
                       {"headers", headers},
                       {"body", sent.body}}}};
    // The directory has to outlive the node process, which reads its input from the file in it.
    testing::TempDir dir;
    const std::string file = dir.write("input.json", input.dump());
    std::string out;
    if (FILE* pipe = ::popen(("node " + peers + "/sigv4-oracle.js " + file).c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        // Reads up to end of file, since the output may be longer than one buffer.
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        ::pclose(pipe);
    }
    // Parsing without exceptions turns unusable output into a discarded value that contains
    // nothing, so the assertion below fails and prints what the script wrote.
    const json theirs = json::parse(out, nullptr, false);
    ASSERT_TRUE(theirs.contains("headers")) << out;
    EXPECT_EQ(http->header(0, "host"), "127.0.0.1:" + std::to_string(s_dynalite->port()));
    // The authorization value holds the credential scope, the list of signed headers and the
    // signature, so comparing this one string covers all three.
    for (const char* name : {"authorization", "x-amz-date", "x-amz-security-token"}) {
        EXPECT_EQ(theirs["headers"][name].get<std::string>(), http->header(0, name)) << name;
    }
}

}  // namespace
}  // namespace quellarion
