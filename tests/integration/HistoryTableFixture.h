#pragma once

// The cleaning-history table of a test: a dynalite of the test suite's own
// on 127.0.0.1, a fresh table per test (or per case) created and filled
// through the kit's HTTP client, which records what the kit sends.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/AwsServiceConfiguration.h"
#include "platform/AwsSigV4.h"
#include "platform/HttpClient.h"
#include "quellarion/QuellarionApp.h"
#include "support/DynaliteServer.h"
#include "support/FakeSessionReader.h"
#include "support/Pump.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion::testing {

using json = nlohmann::json;
using namespace std::chrono_literals;

inline const platform::AwsCredentials kTableOwner{"AKIDTABLEOWNER", "owner-secret", std::nullopt};
inline constexpr const char* kRegion = "eu-west-1";

// The kit's HTTP client with a record of what was sent; a test may queue
// replies that are answered instead of sending (on the main queue, as the
// real client does).
class RecordingHttpClient final : public platform::HttpClient {
  public:
    explicit RecordingHttpClient(std::shared_ptr<platform::HttpClient> inner)
        : m_inner(std::move(inner)) {}
    void send(platform::HttpRequest request, Completion completion) override {
        sent.push_back(request);
        if (!scripted.empty()) {
            platform::HttpResult reply = scripted.front();
            scripted.pop_front();
            platform::Runtime::current().mainQueue().post(
                [completion = std::move(completion), reply] { completion(reply); });
            return;
        }
        m_inner->send(std::move(request), std::move(completion));
    }
    void setCaFile(std::string path) override { m_inner->setCaFile(std::move(path)); }
    void shutdown() override { m_inner->shutdown(); }

    std::string header(std::size_t index, const std::string& name) const {
        for (const auto& [k, v] : sent.at(index).headers) {
            if (k == name) {
                return v;
            }
        }
        return {};
    }

    std::vector<platform::HttpRequest> sent;
    std::deque<platform::HttpResult> scripted;

  private:
    std::shared_ptr<platform::HttpClient> m_inner;
};

// One history item: robot, turn-on count, pickup mode, and whether it has
// system data (a record whose field 6 is the total work time).
struct Row {
    std::string musn;
    std::int64_t count;
    std::optional<int> pickUp = 0;
    bool systemData = true;
};

inline json itemOf(const Row& r) {
    json item{{"musn", {{"S", r.musn}}},
              {"rTurnOnCount", {{"N", std::to_string(r.count)}}},
              {"RobotSerial", {{"S", "RS-" + r.musn}}},
              {"mapURL", {{"S", "https://maps/" + std::to_string(r.count)}}}};
    if (r.pickUp) {
        item["PickUpMode"] = {{"N", std::to_string(*r.pickUp)}};
    }
    if (r.systemData) {
        json fields = json::array();
        for (int i = 0; i < 120; ++i) {
            fields.push_back({{"S", i == 6 ? std::to_string(100 + r.count) : "0"}});
        }
        item["SystemData"] = {{"L", fields}};
    }
    return item;
}

class HistoryTableTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (DynaliteServer::program().empty()) {
            return;
        }
        s_dir = new TempDir();
        s_dynalite = new DynaliteServer();
        if (!s_dynalite->start(s_dir->path())) {
            ADD_FAILURE() << "dynalite did not start: " << s_dynalite->log();
        }
    }
    static void TearDownTestSuite() {
        delete s_dynalite;
        s_dynalite = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    void SetUp() override {
        if (!s_dynalite) {
            GTEST_SKIP() << "node or the dynalite package is missing: run scripts/install-deps.sh";
        }
        ASSERT_TRUE(s_dynalite->running());
        session = FakeSessionReader::install();
        session->timeZone = 0;
        http = std::make_shared<RecordingHttpClient>(rt.runtime().layer<platform::HttpClient>());
        rt.runtime().setLayer<platform::HttpClient>(http);
        auto settings = QuellarionApp::settings();
        settings.historyEndpoint = s_dynalite->endpoint();
        QuellarionApp::setSettings(settings);
        useFreshTable();
    }

    // A new empty table, made the history table setting.
    void useFreshTable() {
        auto settings = QuellarionApp::settings();
        settings.historyTableName = "history_" + std::to_string(++s_tables) + "_" +
                                    ::testing::UnitTest::GetInstance()->current_test_info()->name();
        QuellarionApp::setSettings(settings);
        table = settings.historyTableName;
        createTable();
    }

    // One call of the JSON API, signed as the table's owner; the reply's JSON.
    json call(const std::string& target, const json& body) {
        auto request = s_dynalite->apiRequest(target, body.dump(), kRegion, kTableOwner);
        std::optional<platform::HttpResult> reply;
        http->send(request, [&](platform::HttpResult result) { reply = std::move(result); });
        EXPECT_TRUE(pumpUntil([&] { return reply.has_value(); }));
        http->sent.clear();
        if (!reply || reply->httpStatus != 200) {
            ADD_FAILURE() << target << " failed: " << (reply ? reply->data.value_or("") : "");
            return nullptr;
        }
        return json::parse(reply->data.value_or(""), nullptr, false);
    }

    void createTable() {
        call(
            "CreateTable",
            json{{"TableName", table},
                 {"AttributeDefinitions",
                  json::array({json{{"AttributeName", "musn"}, {"AttributeType", "S"}},
                               json{{"AttributeName", "rTurnOnCount"}, {"AttributeType", "N"}}})},
                 {"KeySchema",
                  json::array({json{{"AttributeName", "musn"}, {"KeyType", "HASH"}},
                               json{{"AttributeName", "rTurnOnCount"}, {"KeyType", "RANGE"}}})},
                 {"ProvisionedThroughput", {{"ReadCapacityUnits", 5}, {"WriteCapacityUnits", 5}}}});
        // A new table is "CREATING" for a moment.
        const bool active = pumpUntil(
            [&] {
                const json d = call("DescribeTable", json{{"TableName", table}});
                return d.is_object() && d["Table"]["TableStatus"] == "ACTIVE";
            },
            10000ms);
        ASSERT_TRUE(active);
    }

    void fill(const std::vector<Row>& rows) {
        for (const auto& row : rows) {
            call("PutItem", json{{"TableName", table}, {"Item", itemOf(row)}});
        }
    }
    // Counts from `high` down to `low` of robot "MU1", all with system data.
    void fillRange(std::int64_t low, std::int64_t high) {
        std::vector<Row> rows;
        for (auto c = low; c <= high; ++c) {
            rows.push_back({"MU1", c});
        }
        fill(rows);
    }

    std::shared_ptr<const platform::AwsServiceConfiguration> configuration(
        std::shared_ptr<platform::AwsCredentialsProvider> provider = nullptr) {
        if (!provider) {
            provider = std::make_shared<platform::StaticCredentialsProvider>(
                platform::AwsCredentials{"ASIASESSIONKEY", "session-secret", "session-token"});
        }
        return std::make_shared<platform::AwsServiceConfiguration>(
            platform::AwsServiceConfiguration{kRegion, provider});
    }

    // The first call, then until nothing asked of dynalite is unanswered: a
    // second call, however late, would have come by then.
    template <class O>
    void waitForOne(const O& out) {
        EXPECT_TRUE(pumpUntil([&] { return out.calls > 0; }));
        rt.settlePeers();
        EXPECT_EQ(out.calls, 1);
    }

    inline static TempDir* s_dir = nullptr;
    inline static DynaliteServer* s_dynalite = nullptr;
    inline static int s_tables = 0;

    ScopedRuntime rt;
    std::shared_ptr<FakeSessionReader> session;
    std::shared_ptr<RecordingHttpClient> http;
    std::string table;
};

}  // namespace quellarion::testing
