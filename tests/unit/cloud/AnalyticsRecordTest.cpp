// The analytics store over a scripted upload connection: what is stored when,
// what an upload publishes, and that nothing leaves the store before the
// broker has acknowledged it.
#include "cloud/analytics/AnalyticsRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cloud/analytics/AWSAnalyticsService.h"
#include "foundation/AppConfiguration.h"
#include "foundation/SDKAnalyticsManager.h"
#include "foundation/vocabulary/JsonValue.h"
#include "quellarion/QuellarionApp.h"
#include "support/ScopedRuntime.h"

namespace quellarion {
namespace {

using Records = std::vector<ValueMap>;

// An upload connection the test answers by hand.
class ScriptedService final : public AWSAnalyticsService {
  public:
    void getConenctionDataFromServer(ConnectionCallback callback) override {
        connects.push_back(std::move(callback));
    }
    void publishDataString(const std::string& data, const std::string& topic,
                           PublishCompletion completion) override {
        published.push_back(data);
        topics.push_back(topic);
        acks.push_back(std::move(completion));
    }
    void disconnectIoTManager() override { ++disconnects; }

    std::vector<ConnectionCallback> connects;
    std::vector<std::string> published;
    std::vector<std::string> topics;
    std::vector<PublishCompletion> acks;
    int disconnects = 0;
};

ValueMap record(const std::string& name, std::size_t padding = 0) {
    return ValueMap{{"event_name", Value(name)},
                    {"meta_data", Value(ValueMap{{"pad", Value(std::string(padding, 'x'))}})}};
}

Records records(const std::string& prefix, int count, std::size_t padding = 0) {
    Records out;
    for (int i = 0; i < count; ++i) {
        out.push_back(record(prefix + std::to_string(i), padding));
    }
    return out;
}

std::string storedText(const Records& list) {
    return Value(ValueMap{{"data", Value(ValueList(list.begin(), list.end()))}}).json();
}

// The names in a {"data": [...]} text, in order; empty when it is not one.
std::vector<std::string> namesIn(const std::string& text) {
    std::vector<std::string> out;
    const auto value = parseJsonValue(text);
    if (!value || !value->map() || !value->map()->find("data") ||
        !value->map()->find("data")->list()) {
        return out;
    }
    for (const auto& item : *value->map()->find("data")->list()) {
        const Value* name = item.map() ? item.map()->find("event_name") : nullptr;
        out.push_back(name && name->text() ? *name->text() : "?");
    }
    return out;
}

std::vector<std::string> namesOf(const Records& list) {
    return namesIn(storedText(list));
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class AnalyticsRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { QuellarionApp::setIsDebugEnabled(true); }

    std::shared_ptr<AnalyticsRecord> start(AnalyticsRecord::Options options = {}) {
        service = std::make_shared<ScriptedService>();
        store = std::make_shared<AnalyticsRecord>(rt.runtime(), service, options);
        return store;
    }
    void markConfigured() {
        auto& s = detail::appState();
        std::lock_guard lock(s.mutex);
        s.didConfigureApp = true;
    }
    void storeEarlier(const Records& list) {
        const std::string text = storedText(list);
        platform::Runtime::current().defaults().setData(AnalyticsRecord::kDefaultsKey,
                                                        platform::Bytes(text.begin(), text.end()));
    }
    // The names of the stored records; empty when nothing is stored.
    std::vector<std::string> storedNames() {
        const auto bytes =
            platform::Runtime::current().defaults().data(AnalyticsRecord::kDefaultsKey);
        if (!bytes) {
            return {};
        }
        return namesIn(std::string(bytes->begin(), bytes->end()));
    }
    void save(const std::string& name) { store->saveToLocal(name, record(name)); }

    testing::ScopedRuntime rt;
    std::shared_ptr<ScriptedService> service;
    std::shared_ptr<AnalyticsRecord> store;
};

TEST(AnalyticsChunkingTest, ChunksComeFromTheMeasuredBytesWithAtLeastOneRecordEach) {
    struct Row {
        const char* name;
        Records events;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Row> rows = {
        {"nothing", {}, {}},
        {"one small record (0 KB)", records("a", 1), {1}},
        {"a small list goes whole", records("a", 40), {40}},
        // About 300 KB: three chunks' worth, so 10 / 3 = 3 per chunk.
        {"300 KB in ten records", records("a", 10, 29'900), {3, 3, 3, 1}},
        // About 480 KB: n = 4, 11 / 4 = 2 per chunk.
        {"eleven records, four chunks' worth", records("a", 11, 43'000), {2, 2, 2, 2, 2, 1}},
        // Records larger than a chunk: more chunks than records, one record each.
        {"three records of 200 KB", records("a", 3, 200'000), {1, 1, 1}},
        // Above 1000 KB (where a formatted size carries a grouping separator).
        {"1.2 MB in twenty records", records("a", 20, 60'000), {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto chunks = AnalyticsRecord::splitArrayIntoUpTo125KBArrays(row.events);
        std::vector<std::size_t> sizes;
        Records joined;
        for (const auto& chunk : chunks) {
            sizes.push_back(chunk.size());
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(sizes, row.sizes);
        EXPECT_EQ(joined, row.events) << "every record once, in order";
    }
}

TEST_F(AnalyticsRecordTest, FirstEventWithNothingStoredStoresOnlyItAndConnectsNowhere) {
    markConfigured();
    start();
    save("first");
    rt.drain();
    EXPECT_TRUE(service->connects.empty());
    const auto bytes = rt.defaults().data(AnalyticsRecord::kDefaultsKey);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), storedText({record("first")}));
    save("second");
    // Nested, empty and escaped values keep the stored text that of the whole list.
    const ValueMap odd{
        {"event_name", "odd"},
        {"meta_data", Value(ValueMap{{"list", Value(ValueList{1, Value(ValueMap{})})},
                                     {"empty", Value(ValueList{})},
                                     {"text", "line\nbreak \"quoted\" é"}})}};
    store->saveToLocal("odd", odd);
    const auto all = rt.defaults().data(AnalyticsRecord::kDefaultsKey);
    EXPECT_EQ(std::string(all->begin(), all->end()),
              storedText({record("first"), record("second"), odd}));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"first", "second", "odd"}));
    EXPECT_EQ(store->records(), (Records{record("first"), record("second"), odd}));
}

TEST_F(AnalyticsRecordTest, EachChunkLeavesTheStoreOnlyOnceAcknowledged) {
    const Records earlier = records("old", 10, 29'900);  // chunks of 3, 3, 3, 1
    storeEarlier(earlier);
    markConfigured();
    start();
    save("now0");
    EXPECT_TRUE(service->connects.empty()) << "never inside the event's own call";
    rt.drain();
    ASSERT_EQ(service->connects.size(), 1u);
    EXPECT_EQ(storedNames(), namesOf(earlier) + std::vector<std::string>{"now0"});

    service->connects[0](true);
    const auto chunks = AnalyticsRecord::splitArrayIntoUpTo125KBArrays(earlier);
    ASSERT_EQ(chunks.size(), 4u);
    std::vector<std::string> expectedStored = namesOf(earlier);
    std::vector<std::string> mine = {"now0"};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        SCOPED_TRACE(i);
        // One chunk at a time: the next goes once this one is acknowledged.
        ASSERT_EQ(service->published.size(), i + 1);
        EXPECT_EQ(service->published[i], storedText(chunks[i]));
        EXPECT_EQ(service->topics[i], "Quellarion/logsanalytics/mobsdk");
        // An event while the upload runs is stored beside what is unacknowledged.
        save("now" + std::to_string(i + 1));
        mine.push_back("now" + std::to_string(i + 1));
        EXPECT_EQ(storedNames(), expectedStored + mine);
        EXPECT_EQ(service->disconnects, 0);
        service->acks[i](true);
        expectedStored.erase(expectedStored.begin(),
                             expectedStored.begin() + static_cast<long>(chunks[i].size()));
        EXPECT_EQ(storedNames(), expectedStored + mine);
    }
    EXPECT_EQ(service->published.size(), chunks.size());
    EXPECT_EQ(service->disconnects, 1);
    EXPECT_TRUE(store->unpublishedRecords().empty());
    EXPECT_EQ(storedNames(), mine);
    // Once per run.
    save("later");
    rt.drain();
    EXPECT_EQ(service->connects.size(), 1u);
}

TEST_F(AnalyticsRecordTest, AnUploadThatCannotStartOrBreaksOffKeepsWhatWasNotAcknowledged) {
    const Records earlier = records("old", 10, 29'900);
    struct Row {
        const char* name;
        bool connectionUp;
        int acknowledged;  // chunks acknowledged before one is refused
        std::size_t keptFromEarlier;
    };
    const std::vector<Row> rows = {
        {"no connection (no user, no robot, refused credentials)", false, 0, 10},
        {"the first publish refused", true, 0, 10},
        {"the second publish refused", true, 1, 7},
        {"the last publish refused", true, 3, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::ScopedRuntime fresh;
        storeEarlier(earlier);
        markConfigured();
        auto svc = std::make_shared<ScriptedService>();
        auto s = std::make_shared<AnalyticsRecord>(fresh.runtime(), svc);
        s->saveToLocal("now", record("now"));
        fresh.drain();
        ASSERT_EQ(svc->connects.size(), 1u);
        svc->connects[0](row.connectionUp);
        for (int i = 0; i < row.acknowledged; ++i) {
            ASSERT_GT(svc->acks.size(), static_cast<std::size_t>(i));
            svc->acks[static_cast<std::size_t>(i)](true);
        }
        if (row.connectionUp) {
            ASSERT_EQ(svc->acks.size(), static_cast<std::size_t>(row.acknowledged + 1));
            svc->acks.back()(false);
        }
        fresh.drain();
        EXPECT_EQ(svc->disconnects, 1);
        EXPECT_EQ(svc->published.size(),
                  row.connectionUp ? static_cast<std::size_t>(row.acknowledged + 1) : 0u)
            << "nothing is published after a refusal";
        auto kept = namesOf(earlier);
        kept.erase(kept.begin(), kept.end() - static_cast<long>(row.keptFromEarlier));
        EXPECT_EQ(storedNames(), kept + std::vector<std::string>{"now"});

        // The next run starts with all of it, and publishes it.
        auto next = std::make_shared<ScriptedService>();
        auto again = std::make_shared<AnalyticsRecord>(fresh.runtime(), next);
        again->saveToLocal("next", record("next"));
        fresh.drain();
        ASSERT_EQ(next->connects.size(), 1u);
        next->connects[0](true);
        std::vector<std::string> sent;
        for (std::size_t i = 0; i < next->acks.size(); ++i) {
            sent = sent + namesIn(next->published[i]);
            next->acks[i](true);
        }
        EXPECT_EQ(sent, kept + std::vector<std::string>{"now"});
        EXPECT_EQ(storedNames(), std::vector<std::string>{"next"});
    }
}

TEST_F(AnalyticsRecordTest, NoUploadStartsBeforeTheKitIsConfigured) {
    storeEarlier(records("old", 2));
    start();
    save("early");
    rt.drain();
    EXPECT_TRUE(service->connects.empty());
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"old0", "old1", "early"}));
    markConfigured();
    save("configured");
    rt.drain();
    ASSERT_EQ(service->connects.size(), 1u);
}

TEST_F(AnalyticsRecordTest, AStoredValueThatIsNotRecordsIsNotUploaded) {
    struct Row {
        const char* name;
        std::function<void(platform::DefaultsStore&)> put;
        std::vector<std::string> uploaded;
    };
    auto bytes = [](const std::string& text) {
        return [text](platform::DefaultsStore& d) {
            d.setData(AnalyticsRecord::kDefaultsKey, platform::Bytes(text.begin(), text.end()));
        };
    };
    const std::vector<Row> rows = {
        {"not a block of bytes",
         [](platform::DefaultsStore& d) { d.set(AnalyticsRecord::kDefaultsKey, Value("x")); },
         {}},
        {"not JSON", bytes("{\"data\": ["), {}},
        {"not an object", bytes("[1, 2]"), {}},
        {"no data", bytes("{\"other\": []}"), {}},
        {"data not a list", bytes("{\"data\": {}}"), {}},
        {"an empty list", bytes("{\"data\": []}"), {}},
        {"entries that are not records are left out",
         bytes(R"({"data": [1, {"event_name": "kept"}, "x", null]})"),
         {"kept"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::ScopedRuntime fresh;
        row.put(fresh.defaults());
        markConfigured();
        auto svc = std::make_shared<ScriptedService>();
        auto s = std::make_shared<AnalyticsRecord>(fresh.runtime(), svc);
        s->saveToLocal("now", record("now"));
        fresh.drain();
        ASSERT_EQ(svc->connects.size(), row.uploaded.empty() ? 0u : 1u);
        if (!row.uploaded.empty()) {
            svc->connects[0](true);
            ASSERT_EQ(svc->published.size(), 1u);
            EXPECT_EQ(namesIn(svc->published[0]), row.uploaded);
            svc->acks[0](true);
        }
        // Replaced by the records of the run.
        EXPECT_EQ(storedNames(), std::vector<std::string>{"now"});
    }
}

TEST_F(AnalyticsRecordTest, TheStoreIsBoundedOldestFirstWithOneLogLine) {
    storeEarlier(records("old", 3, 400));
    const std::size_t one = storedText({record("x", 400)}).size();
    start({/*maxStoredBytes=*/5 * one});
    for (int i = 0; i < 6; ++i) {
        store->saveToLocal("new" + std::to_string(i), record("new" + std::to_string(i), 400));
    }
    // The newest stay: the earlier runs' records went first, then this run's oldest.
    const auto names = storedNames();
    ASSERT_FALSE(names.empty());
    EXPECT_LE(names.size(), 5u);
    EXPECT_EQ(names.back(), "new5");
    for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_EQ(names[i].rfind("new", 0), 0u) << names[i];
    }
    EXPECT_LE(rt.defaults().data(AnalyticsRecord::kDefaultsKey)->size(), 5 * one);
    int logged = 0;
    for (const auto& line : rt.systemLog().lines()) {
        logged += line.text.find("oldest are dropped") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(logged, 1);
}

TEST_F(AnalyticsRecordTest, ARecordThatIsNotJsonIsLeftOutAndTheOthersStay) {
    start();
    save("before");
    store->saveToLocal("bad", ValueMap{{"event_name", "bad"}, {"v", Value(std::nan(""))}});
    store->saveToLocal("bad", ValueMap{{"event_name", "bad"}, {"v", Value(std::string("\xff"))}});
    save("after");
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"before", "after"}));
}

TEST_F(AnalyticsRecordTest, EventsFromManyThreadsWhileTheUploadRuns) {
    storeEarlier(records("old", 4));
    markConfigured();
    start();
    save("now");
    rt.drain();
    ASSERT_EQ(service->connects.size(), 1u);
    service->connects[0](true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 30; ++i) {
                save("t" + std::to_string(t) + "-" + std::to_string(i));
            }
        });
    }
    // Each acknowledgement publishes the next chunk while the threads record.
    for (std::size_t i = 0; i < service->acks.size(); ++i) {
        service->acks[i](true);
    }
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(service->disconnects, 1);
    EXPECT_EQ(storedNames().size(), 1u + 90u);
    EXPECT_TRUE(store->unpublishedRecords().empty());
}

}  // namespace
}  // namespace quellarion
