// The controller's history requests: the gate and its refusals, and the
// pages and last records read from a dynalite table.
#include "controller/QuellarionRobotControllerHistory.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Analytics.h"
#include "integration/HistoryTableFixture.h"
#include "protocol/session/CloudHistoryConfiguration.h"
#include "support/RecordedEvents.h"

namespace quellarion {
namespace {

using testing::Row;
using History = QuellarionRobotControllerHistory;

class FakeCloudHistoryConfiguration final : public CloudHistoryConfiguration {
  public:
    Configuration globalConfiguration() const override { return configuration; }
    Configuration configuration;
};

std::shared_ptr<RobotFeatures> historyFeatures(std::vector<std::string> subFeatureIds) {
    ValueList subs;
    for (const auto& id : subFeatureIds) {
        subs.push_back(Value(ValueMap{{"id", Value(id)}}));
    }
    ValueList features{Value(ValueMap{{"id", Value("12")}, {"subFeatures", Value(subs)}})};
    return std::make_shared<RobotFeatures>(ValueMap{{"features", Value(features)}}, "SN-1");
}

struct Page {
    int calls = 0;
    std::optional<std::vector<ValueMap>> records;
    std::optional<StatusDictionary> status;
    std::vector<std::int64_t> counts() const {
        std::vector<std::int64_t> out;
        for (const auto& r : records.value_or(std::vector<ValueMap>{})) {
            out.push_back(r.find("turnOnCount")->integerValue().value_or(-1));
        }
        return out;
    }
};
struct Last {
    int calls = 0;
    std::optional<ValueMap> record;
    std::optional<StatusDictionary> status;
};

class QuellarionRobotControllerHistoryTest : public testing::HistoryTableTest {
  protected:
    void SetUp() override {
        HistoryTableTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        source = std::make_shared<FakeCloudHistoryConfiguration>();
        source->configuration = configuration();
        rt.runtime().setLayer<CloudHistoryConfiguration>(source);
        history = std::make_shared<History>();
        ready.robotFeatures = historyFeatures({"121", "122"});
        ready.conectivityType = ConectivityType::wifi;
        ready.historyDataReady = true;
        ready.motorUnit = "MU1";
        ready.turnOnCount = 8;
    }

    Page page(const History::Session& s, std::optional<std::int64_t> from = std::nullopt,
              std::optional<std::int64_t> limit = std::nullopt) {
        auto out = std::make_shared<Page>();
        history->fetchHistoryData(s, from, limit, [out](const auto& records, const auto& status) {
            ++out->calls;
            out->records = records;
            out->status = status;
        });
        EXPECT_EQ(out->calls, 0) << "never inside the caller's stack";
        waitForOne(*out);
        return *out;
    }
    Last last(const History::Session& s) {
        auto out = std::make_shared<Last>();
        history->fetchLastHistoryRecord(s, [out](const auto& record, const auto& status) {
            ++out->calls;
            out->record = record;
            out->status = status;
        });
        EXPECT_EQ(out->calls, 0) << "never inside the caller's stack";
        waitForOne(*out);
        return *out;
    }
    std::vector<std::string> labels(const AnalyticsEventName& event) const {
        std::vector<std::string> out;
        for (const auto& e : testing::recordedEvents(event.name())) {
            out.push_back(e.action + ":" + (e.label.empty() ? "-" : e.label));
        }
        return out;
    }

    std::shared_ptr<FakeCloudHistoryConfiguration> source;
    std::shared_ptr<History> history;
    History::Session ready;
};

TEST_F(QuellarionRobotControllerHistoryTest, EachRefusalAnswersBothRequestsWithoutAQuery) {
    fillRange(1, 8);
    const StatusDictionary featureMissing{
        {"-161",
         "StatusCode: -161 - This feature is not enable/available for this robot serial number"}};
    struct Case {
        const char* name;
        std::function<void(History::Session&)> change;
        StatusDictionary pageStatus;
        StatusDictionary lastStatus;
    };
    const std::vector<Case> cases = {
        {"no features", [](auto& s) { s.robotFeatures.reset(); }, featureMissing, featureMissing},
        {"basic history only",
         [](auto& s) { s.robotFeatures = historyFeatures({"121"}); },
         featureMissing,
         {}},
        {"advanced history only",
         [](auto& s) { s.robotFeatures = historyFeatures({"122"}); },
         {},
         featureMissing},
        {"no signed-in user",
         [](auto& s) {
             s.connectionRefusal = StatusCode(StatusCode::Case::userNotLoggedInToQuellarionCloud);
         },
         StatusCode(StatusCode::Case::userNotLoggedInToQuellarionCloud).dictionary(),
         StatusCode(StatusCode::Case::userNotLoggedInToQuellarionCloud).dictionary()},
        {"over Bluetooth",
         [](auto& s) { s.conectivityType = ConectivityType::ble; },
         {{"-160", "StatusCode: -160 - No Connection to AWS"}},
         {{"-160", "StatusCode: -160 - No Connection to AWS"}}},
        {"over Bluetooth by hand",
         [](auto& s) { s.conectivityType = ConectivityType::manualBle; },
         {{"-160", "StatusCode: -160 - No Connection to AWS"}},
         {{"-160", "StatusCode: -160 - No Connection to AWS"}}},
        {"history not ready",
         [](auto& s) { s.historyDataReady = false; },
         {{"-84", "StatusCode: -84 - History data from the DB is not ready"}},
         {{"-84", "StatusCode: -84 - History data from the DB is not ready"}}},
        {"no motor unit",
         [](auto& s) { s.motorUnit.reset(); },
         {{"-92", "StatusCode: -92 - Robot is not connected"}},
         {{"-92", "StatusCode: -92 - Robot is not connected"}}},
        {"no cloud configuration",
         [this](auto&) { source->configuration.reset(); },
         {{"-92", "StatusCode: -92 - Robot is not connected"}},
         {{"-92", "StatusCode: -92 - Robot is not connected"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->configuration = configuration();
        History::Session s = ready;
        c.change(s);
        http->sent.clear();
        const Page p = page(s);
        const Last l = last(s);
        if (!c.pageStatus.empty()) {
            EXPECT_EQ(p.status, c.pageStatus);
            EXPECT_FALSE(p.records);
        }
        if (!c.lastStatus.empty()) {
            EXPECT_EQ(l.status, c.lastStatus);
            EXPECT_FALSE(l.record);
        }
        const std::size_t expectedQueries =
            (c.pageStatus.empty() ? 1 : 0) + (c.lastStatus.empty() ? 1 : 0);
        EXPECT_EQ(http->sent.size(), expectedQueries);
    }
}

TEST_F(QuellarionRobotControllerHistoryTest, APageIsOneQueryNewestFirstWithoutPickups) {
    // 10 and 7 are pickups, 6 has no pickup mode, 5 no system data.
    std::vector<Row> rows;
    for (int c = 1; c <= 11; ++c) {
        Row r{"MU1", c};
        if (c == 10 || c == 7) {
            r.pickUp = 1;
        }
        if (c == 6) {
            r.pickUp.reset();
        }
        r.systemData = c != 5;
        rows.push_back(r);
    }
    fill(rows);
    const StatusDictionary ok{{"1", "StatusCode: 1 - Success"}};
    const struct {
        const char* name;
        std::optional<std::int64_t> current;
        std::optional<std::int64_t> from;
        std::optional<std::int64_t> limit;
        std::vector<std::int64_t> expected;
    } cases[] = {
        // The page size counts the items read, before pickups and items
        // without system data are left out: a page may hold fewer records.
        {"defaults: five read from the current count", 11, {}, {}, {11, 9, 8}},
        {"the start is inclusive", 11, 8, 2, {8}},
        {"end of history: fewer than asked", 11, 3, 5, {3, 2, 1}},
        {"an unknown count counts as 0", std::nullopt, {}, {}, {}},
        {"a start above the table", 11, 500, 1, {11}},
        {"a page of one pickup holds no record", 11, 10, 1, {}},
        {"no pickup mode and no system data fill a page", 11, 6, 2, {}},
        {"the next item is not read to make up", 11, 6, 3, {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History::Session s = ready;
        s.turnOnCount = c.current;
        http->sent.clear();
        const Page p = page(s, c.from, c.limit);
        EXPECT_EQ(p.status, ok);
        EXPECT_EQ(p.counts(), c.expected);
        EXPECT_EQ(p.records.has_value(), !c.expected.empty()) << "no records: no list";
        EXPECT_EQ(http->sent.size(), 1u) << "one query per page";
    }
    History::Session s = ready;
    s.turnOnCount = 11;
    const Page p = page(s, std::nullopt, 1);
    ASSERT_TRUE(p.records);
    const ValueMap& record = p.records->front();
    EXPECT_EQ(record.find("totalWorkTime")->integerValue(), 111);
    for (const char* key : {"totalWorkTime", "cleaningMode", "cycleInit", "triggeredBy",
                            "cycleTime", "cycleStatus", "date", "turnOnCount"}) {
        EXPECT_TRUE(record.find(key)) << key;
    }
    // The label carries the robot's current count, also for another start.
    EXPECT_EQ(labels(AnalyticsEventName::fetchHistory()).at(1), "invoke:from_turn_on_count_11");
}

TEST_F(QuellarionRobotControllerHistoryTest, ALastRecordIsTheNewestCycleThatWasNoPickup) {
    fill({{"MU1", 3}, {"MU1", 4, std::nullopt}, {"MU1", 5, 1}, {"MU1", 9}});
    const struct {
        const char* name;
        std::optional<std::int64_t> current;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"pickups skipped, absent mode eligible", 5, 4},
        {"from the current count", 3, 3},
        {"an unknown count counts as 0", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        History::Session s = ready;
        s.turnOnCount = c.current;
        const Last l = last(s);
        if (c.expected) {
            ASSERT_TRUE(l.record);
            EXPECT_EQ(l.record->find("turnOnCount")->integerValue(), *c.expected);
            EXPECT_EQ(l.status, (StatusDictionary{{"1", "StatusCode: 1 - Success"}}));
        } else {
            EXPECT_FALSE(l.record);
            EXPECT_EQ(l.status,
                      (StatusDictionary{
                          {"-101", "StatusCode: -101 - error with fetch last history data"}}));
        }
    }
    // The unknown count's failure, recorded with that count (0).
    EXPECT_EQ(labels(AnalyticsEventName::fetchLastHistory(0)).back(), "response:0 fail");
    EXPECT_EQ(testing::recordedEvents().back().name,
              AnalyticsEventName::fetchLastHistory(0).name());
}

TEST_F(QuellarionRobotControllerHistoryTest, FailuresReachTheHostAsTheirStatus) {
    auto s = QuellarionApp::settings();
    s.historyTableName = "no_such_table";
    QuellarionApp::setSettings(s);
    const Page p = page(ready);
    ASSERT_TRUE(p.status);
    ASSERT_EQ(p.status->size(), 1u);
    EXPECT_EQ(p.status->begin()->first, "-83");
    EXPECT_EQ(p.status->begin()->second.rfind(
                  "StatusCode: -83 - Fetch History data fail: - ResourceNotFoundException", 0),
              0u)
        << p.status->begin()->second;
    EXPECT_EQ(labels(AnalyticsEventName::fetchHistory()).back(), "response:fail");
    const Last l = last(ready);
    EXPECT_EQ(
        l.status,
        (StatusDictionary{{"-101", "StatusCode: -101 - error with fetch last history data"}}));

    // The controller gone before the answer: "-99", once.
    auto out = std::make_shared<Page>();
    history->fetchHistoryData(ready, {}, {}, [out](const auto& records, const auto& status) {
        ++out->calls;
        out->records = records;
        out->status = status;
    });
    history.reset();
    waitForOne(*out);
    EXPECT_EQ(out->status, (StatusDictionary{{"-99", "StatusCode: -99 - Unknown status"}}));
}

TEST_F(QuellarionRobotControllerHistoryTest, TheStoreIsKeptWhileTheSessionsConfigurationStays) {
    fillRange(1, 3);
    EXPECT_FALSE(history->dbManager());
    page(ready);
    const auto first = history->dbManager();
    ASSERT_TRUE(first);
    last(ready);
    EXPECT_EQ(history->dbManager(), first);
    // A new session: a new store, signing with its credentials.
    source->configuration =
        std::make_shared<platform::AwsServiceConfiguration>(platform::AwsServiceConfiguration{
            testing::kRegion, std::make_shared<platform::StaticCredentialsProvider>(
                                  platform::AwsCredentials{"ASIANEWSESSION", "s2", "t2"})});
    http->sent.clear();
    const Page p = page(ready);
    EXPECT_EQ(p.counts(), (std::vector<std::int64_t>{3, 2, 1}));
    EXPECT_NE(history->dbManager(), first);
    ASSERT_FALSE(http->sent.empty());
    EXPECT_NE(http->header(0, "authorization").find("Credential=ASIANEWSESSION/"),
              std::string::npos);
    // Another robot on the same session reads its own items.
    const auto second = history->dbManager();
    History::Session other = ready;
    other.motorUnit = "MU2";
    EXPECT_FALSE(page(other).records);
    EXPECT_NE(history->dbManager(), second);
    EXPECT_EQ(history->dbManager()->dynamoManager.musn, "MU2");
}

}  // namespace
}  // namespace quellarion
