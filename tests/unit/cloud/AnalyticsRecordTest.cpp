// The analytics store over a scripted upload connection: what is stored when,
// what an upload publishes, and that nothing leaves the store before the
// broker has acknowledged it.
#include "cloud/analytics/AnalyticsRecord.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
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
#include "platform/DefaultsStore.h"
#include "quellarion/QuellarionApp.h"
#include "support/PeerProcess.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace quellarion {
namespace {

using Records = std::vector<ValueMap>;

// An upload connection the test answers by hand.
class ScriptedService final : public AWSAnalyticsService {
  public:
    // The callback is kept, not called, so a test decides when the connection comes up or fails by
    // calling connects[0] with true or false. Until then the store under test has a pending
    // connection and no answer.
    void getConenctionDataFromServer(ConnectionCallback callback) override {
        connects.push_back(std::move(callback));
    }
    // The three vectors grow together, so one index ties a chunk's text, its topic and its
    // completion: acks[i] answers published[i]. Nothing is acknowledged until a test calls that
    // entry.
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

// Each padding character is a plain 'x', which JSON writes unescaped, so a record's stored length
// grows by one byte per unit of padding. The chunking and bound tests use this to set sizes.
ValueMap record(const std::string& name, std::size_t padding = 0) {
    return ValueMap{{"event_name", Value(name)},
                    {"meta_data", Value(ValueMap{{"pad", Value(std::string(padding, 'x'))}})}};
}

// Names run from prefix0 to prefix(count - 1), so order and loss can be read from names alone. A
// count of 0 gives an empty list.
Records records(const std::string& prefix, int count, std::size_t padding = 0) {
    Records out;
    for (int i = 0; i < count; ++i) {
        out.push_back(record(prefix + std::to_string(i), padding));
    }
    return out;
}

// Builds the exact text expected under the defaults key and in a published chunk. Tests compare it
// byte for byte, so it goes through the same Value writer instead of a string put together by
// hand.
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
        // An entry that is not an object, or has no text name, yields "?" instead of being
        // skipped. The result keeps one name per entry, so a damaged record shows up as a mismatch
        // and not as a shorter list.
        const Value* name = item.map() ? item.map()->find("event_name") : nullptr;
        out.push_back(name && name->text() ? *name->text() : "?");
    }
    return out;
}

// Takes the round trip through the stored text, so expected and actual names pass through the same
// parsing.
std::vector<std::string> namesOf(const Records& list) {
    return namesIn(storedText(list));
}

// The left list is taken by value and extended, so a caller's vector stays as it was. That lets a
// test write expectedStored + mine repeatedly while it keeps updating both lists.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Tests in this fixture look for the records as one list under kDefaultsKey and read it straight
// after save(), with no flush between. Contrast AnalyticsTableTest below, where rows are written
// behind.
class AnalyticsRecordTest : public ::testing::Test {
  protected:
    void SetUp() override { QuellarionApp::setIsDebugEnabled(true); }

    // Makes a fresh service along with the store, so the counts a test reads from service belong
    // to this store alone. Records meant to come from an earlier run are put in place before the
    // first save().
    std::shared_ptr<AnalyticsRecord> start(AnalyticsRecord::Options options = {}) {
        service = std::make_shared<ScriptedService>();
        store = std::make_shared<AnalyticsRecord>(rt.runtime(), service, options);
        return store;
    }
    // The flag lives in the application's shared state, not in the store under test, hence the
    // lock. Without it set, an event is stored but starts no upload, as
    // NoUploadStartsBeforeTheKitIsConfigured shows.
    void markConfigured() {
        auto& s = detail::appState();
        std::lock_guard lock(s.mutex);
        s.didConfigureApp = true;
    }
    // Goes through Runtime::current() and not through rt, as storedNames() does, because the row
    // loops nest a second ScopedRuntime and expect these helpers to reach that one.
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

// Checks both the chunk sizes and the joined content. The sizes follow from a whole-number
// division, so leftovers can add a chunk: ten records at three per chunk make 3 + 3 + 3 and a
// fourth chunk holding the last one.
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
        // Concatenating the chunks and comparing with the input catches a lost, repeated or
        // reordered record, which the sizes alone would not.
        Records joined;
        for (const auto& chunk : chunks) {
            sizes.push_back(chunk.size());
            joined.insert(joined.end(), chunk.begin(), chunk.end());
        }
        EXPECT_EQ(sizes, row.sizes);
        EXPECT_EQ(joined, row.events) << "every record once, in order";
    }
}

// The kit is marked configured first, so the missing connection can be put down to the empty store
// and not to the configuration check.
TEST_F(AnalyticsRecordTest, FirstEventWithNothingStoredStoresOnlyItAndConnectsNowhere) {
    markConfigured();
    start();
    save("first");
    // Runs the queued work before looking at connects. Without it the check could pass merely
    // because a scheduled upload had not had its turn yet.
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
    // The record mixes a number, an empty object, an empty list, a line break, quotes and a
    // non-ASCII letter. The stored bytes must still equal those of serializing the whole
    // three-record list at once.
    store->saveToLocal("odd", odd);
    const auto all = rt.defaults().data(AnalyticsRecord::kDefaultsKey);
    EXPECT_EQ(std::string(all->begin(), all->end()),
              storedText({record("first"), record("second"), odd}));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"first", "second", "odd"}));
    EXPECT_EQ(store->records(), (Records{record("first"), record("second"), odd}));
}

// Follows one upload through all its acknowledgements while new events keep arriving. The store
// must at each step hold the unacknowledged earlier records followed by this run's own, and this
// run's own are not published.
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

    // Reporting the connection as up publishes the first chunk within this call; there is no drain
    // before the loop expects one published text.
    service->connects[0](true);
    const auto chunks = AnalyticsRecord::splitArrayIntoUpTo125KBArrays(earlier);
    ASSERT_EQ(chunks.size(), 4u);
    // Two expectations move separately: this list loses a chunk from its front per
    // acknowledgement, while mine gains a name per pass. After the second pass they are old6 to
    // old9 and now0 to now2, seven stored names in all.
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
        // The connection has to stay up until the last chunk is acknowledged; the single
        // disconnect is checked after the loop.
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
    // The upload has finished and "now0" and the rest are still stored, so there would be
    // something to send. The connection count staying at 1 shows that a later event does not start
    // a second upload in the same run.
    rt.drain();
    EXPECT_EQ(service->connects.size(), 1u);
}

// Each row breaks the upload at a different point, then lets a second store over the same defaults
// play the next run. Whatever was not acknowledged must survive the break and be sent by that run.
TEST_F(AnalyticsRecordTest, AnUploadThatCannotStartOrBreaksOffKeepsWhatWasNotAcknowledged) {
    const Records earlier = records("old", 10, 29'900);
    struct Row {
        const char* name;
        bool connectionUp;
        int acknowledged;  // chunks acknowledged before one is refused
        // With chunks of 3, 3, 3 and 1, one acknowledgement leaves 10 - 3 = 7 earlier records and
        // three leave 10 - 9 = 1.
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
            // Each acknowledgement brings out the next publish, so one more completion is waiting
            // than has been answered. That last one is what gets refused. With no connection there
            // is no completion to answer, hence the condition around it.
            ASSERT_EQ(svc->acks.size(), static_cast<std::size_t>(row.acknowledged + 1));
            svc->acks.back()(false);
        }
        fresh.drain();
        EXPECT_EQ(svc->disconnects, 1);
        EXPECT_EQ(svc->published.size(),
                  row.connectionUp ? static_cast<std::size_t>(row.acknowledged + 1) : 0u)
            << "nothing is published after a refusal";
        auto kept = namesOf(earlier);
        // Drops names from the front until keptFromEarlier remain. For 7 of 10 it erases old0 to
        // old2, the chunk that was acknowledged.
        kept.erase(kept.begin(), kept.end() - static_cast<long>(row.keptFromEarlier));
        EXPECT_EQ(storedNames(), kept + std::vector<std::string>{"now"});

        // The next run starts with all of it, and publishes it.
        auto next = std::make_shared<ScriptedService>();
        // A new store object over the same runtime stands for the next run: the once-per-run limit
        // belongs to the store, and what the first one left behind is now earlier data.
        auto again = std::make_shared<AnalyticsRecord>(fresh.runtime(), next);
        again->saveToLocal("next", record("next"));
        fresh.drain();
        ASSERT_EQ(next->connects.size(), 1u);
        next->connects[0](true);
        std::vector<std::string> sent;
        // The size is read again on each pass because acknowledging one chunk publishes the next
        // and so appends another completion. The loop ends when an acknowledgement brings nothing
        // further.
        for (std::size_t i = 0; i < next->acks.size(); ++i) {
            sent = sent + namesIn(next->published[i]);
            next->acks[i](true);
        }
        // The earlier run's own "now" is sent this time, after the older records, and only "next"
        // stays behind. A run uploads what it found, not what it recorded itself.
        EXPECT_EQ(sent, kept + std::vector<std::string>{"now"});
        EXPECT_EQ(storedNames(), std::vector<std::string>{"next"});
    }
}

// The first event arrives too early and must not use up the run's one upload: after the flag is
// set, the next event still makes the connection. Until then the records simply gather in order.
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
        // Empty means that not even a connection is expected, since there would be nothing to
        // publish.
        std::vector<std::string> uploaded;
    };
    // The inner lambda captures the text by value because it runs later, from the row table, when
    // the argument passed here is gone.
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
        // The condition separates unusable content, which must not open a connection, from a list
        // with at least one usable record, which must. In the last row three of four entries are
        // dropped and "kept" alone is published.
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
    // Measures a whole list holding one record, its {"data": ...} wrapper included. Five times
    // this is therefore a little generous for five records in one list, and the test asks for at
    // most five names, not exactly five.
    const std::size_t one = storedText({record("x", 400)}).size();
    start({/*maxStoredBytes=*/5 * one});
    // Three earlier records and six new ones make nine, against room for about five. All three
    // earlier ones and at least one of this run's must go.
    for (int i = 0; i < 6; ++i) {
        store->saveToLocal("new" + std::to_string(i), record("new" + std::to_string(i), 400));
    }
    // The newest stay: the earlier runs' records went first, then this run's oldest.
    const auto names = storedNames();
    ASSERT_FALSE(names.empty());
    EXPECT_LE(names.size(), 5u);
    EXPECT_EQ(names.back(), "new5");
    for (std::size_t i = 1; i < names.size(); ++i) {
        // rfind with position 0 can match only at the very start, so this is a prefix test: "new3"
        // gives 0, while "old1" gives npos.
        EXPECT_EQ(names[i].rfind("new", 0), 0u) << names[i];
    }
    EXPECT_LE(rt.defaults().data(AnalyticsRecord::kDefaultsKey)->size(), 5 * one);
    // Records are dropped on several saves, yet the line may appear once. Counting matching lines
    // catches both a missing message and one repeated per event.
    int logged = 0;
    for (const auto& line : rt.systemLog().lines()) {
        logged += line.text.find("oldest are dropped") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(logged, 1);
}

// The two bad records come between two good ones, so the test sees that neither what was stored
// before nor what follows is affected.
TEST_F(AnalyticsRecordTest, ARecordThatIsNotJsonIsLeftOutAndTheOthersStay) {
    start();
    save("before");
    // JSON has no number for NaN, and in the next record the lone byte 0xFF is not valid UTF-8.
    // Both make the record impossible to write as JSON text, each for its own reason.
    store->saveToLocal("bad", ValueMap{{"event_name", "bad"}, {"v", Value(std::nan(""))}});
    store->saveToLocal("bad", ValueMap{{"event_name", "bad"}, {"v", Value(std::string("\xff"))}});
    save("after");
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"before", "after"}));
}

TEST_F(AnalyticsRecordTest, EventsFromManyThreadsWhileTheUploadRuns) {
    // Four unpadded records go out as a single chunk, as the small-list row of the chunking test
    // shows, so one acknowledgement completes the upload.
    storeEarlier(records("old", 4));
    markConfigured();
    start();
    save("now");
    rt.drain();
    ASSERT_EQ(service->connects.size(), 1u);
    service->connects[0](true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        // t is captured by value since the loop changes it while earlier threads are running; the
        // names must stay distinct per thread.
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
    // The checks come after the joins so that all the saves are in. The total is "now" plus 3 × 30
    // events, or 91; order is not checked because the threads may interleave freely.
    for (auto& th : threads) {
        th.join();
    }
    EXPECT_EQ(service->disconnects, 1);
    EXPECT_EQ(storedNames().size(), 1u + 90u);
    EXPECT_TRUE(store->unpublishedRecords().empty());
}

// ---------------------------------------------------------------- one row per record

constexpr auto kNever = std::chrono::hours(1);

// "n007": names of one length, so that every record is as long as the others.
std::string numbered(int i) {
    // Pads to three digits: 7 becomes "n007" and 45 becomes "n045". The size test guards the
    // subtraction, which is unsigned and would wrap for four digits; names from 1000 up would be
    // longer than the rest.
    const std::string digits = std::to_string(i);
    return "n" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// The text of one record as a table row holds it, without the {"data": ...} wrapper. The result is
// dereferenced directly, so pass only records that can be written as JSON.
std::string compact(const ValueMap& r) {
    return *writeJson(Value(r));
}

// The counterpart of namesIn() for the table, where each row is a record of its own. A row that
// cannot be read still gives "?", so the count matches the rows.
std::vector<std::string> namesOfRows(const std::vector<platform::DefaultsRecordTable::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) {
        const auto value = parseJsonValue(row.text);
        const Value* name = value && value->map() ? value->map()->find("event_name") : nullptr;
        out.push_back(name && name->text() ? *name->text() : "?");
    }
    return out;
}

// A table that shows what each commit carried, and refuses the next ones when told.
class CountingTable final : public platform::DefaultsRecordTable {
  public:
    explicit CountingTable(std::shared_ptr<platform::DefaultsRecordTable> inner)
        : m_inner(std::move(inner)) {}
    std::optional<std::vector<Row>> rows() override { return m_inner->rows(); }
    // The attempt is noted before the refusal is decided, so commits also lists refused ones. A
    // refused change never reaches the inner table, which leaves its rows as they were.
    bool commit(const Change& change) override {
        std::size_t bytes = 0;
        for (const auto& row : change.appended) {
            bytes += row.text.size();
        }
        commits.push_back({change.appended.size(), bytes, change.removedThrough});
        if (refusals > 0) {
            --refusals;
            return false;
        }
        return m_inner->commit(change);
    }
    struct Seen {
        std::size_t rows;
        std::size_t bytes;
        std::optional<std::int64_t> removedThrough;
    };
    std::vector<Seen> commits;
    // The number of coming commits to refuse, counted down one per attempt; at 0 commits pass
    // through again.
    int refusals = 0;

  private:
    std::shared_ptr<platform::DefaultsRecordTable> m_inner;
};

// A defaults store that hands out the counting table and counts keyed writes.
class CountingStore final : public platform::DefaultsStore {
  public:
    // The table is fetched through m_inner and not through the parameter, which is already null
    // after the move. This works because members are initialised in declaration order.
    explicit CountingStore(std::shared_ptr<platform::DefaultsStore> inner)
        : m_inner(std::move(inner)),
          table(
              std::make_shared<CountingTable>(m_inner->recordTable(AnalyticsRecord::kTableName))) {}
    std::optional<Value> value(const std::string& key) const override {
        return m_inner->value(key);
    }
    std::optional<platform::Bytes> data(const std::string& key) const override {
        return m_inner->data(key);
    }
    bool set(const std::string& key, const Value& value) override {
        ++keyedWrites;
        return m_inner->set(key, value);
    }
    bool setData(const std::string& key, const platform::Bytes& data) override {
        ++keyedWrites;
        return m_inner->setData(key, data);
    }
    // Removals are passed on without being counted: keyedWrites is about values being written
    // under a key, and clearing an old key is not one.
    bool remove(const std::string& key) override { return m_inner->remove(key); }
    bool contains(const std::string& key) const override { return m_inner->contains(key); }
    // The name is ignored and the same counting table is returned each time, so whichever caller
    // commits, the test sees it in one place.
    std::shared_ptr<platform::DefaultsRecordTable> recordTable(const std::string&) override {
        return table;
    }

  private:
    // Must stay declared above table, whose initialiser reads it; that is why the private section
    // sits between two public ones.
    std::shared_ptr<platform::DefaultsStore> m_inner;

  public:
    std::shared_ptr<CountingTable> table;
    int keyedWrites = 0;
};

// The store over a defaults store with tables: the kit's SQLite file in a
// temporary directory unless a test installs another.
class AnalyticsTableTest : public ::testing::Test {
  protected:
    void SetUp() override {
        QuellarionApp::setIsDebugEnabled(true);
        defaults = platform::SqliteDefaultsStore::open(dir.file("defaults.sqlite"));
        ASSERT_TRUE(defaults);
        rt.runtime().setLayer<platform::DefaultsStore>(defaults);
    }
    // A new run's store; its writes wait for flush(), shutdown or its end.
    std::shared_ptr<AnalyticsRecord> start(
        std::size_t maxStoredBytes = AnalyticsRecord::kDefaultMaxStoredBytes) {
        service = std::make_shared<ScriptedService>();
        // The hour given as kNever is far longer than a test lasts, so no timed write slips in and
        // the moment at which rows appear is set by the test.
        store = std::make_shared<AnalyticsRecord>(rt.runtime(), service,
                                                  AnalyticsRecord::Options{maxStoredBytes, kNever});
        return store;
    }
    // Takes a value so that a test looping over rows in one runtime can also clear the flag again.
    void markConfigured(bool configured = true) {
        auto& s = detail::appState();
        std::lock_guard lock(s.mutex);
        s.didConfigureApp = configured;
    }
    // Looks the defaults store up on each call, so after a test installs a counting store or
    // another file, the helpers built on this follow along.
    platform::DefaultsRecordTable& table() {
        return *rt.defaults().recordTable(AnalyticsRecord::kTableName);
    }
    // value() throws when the rows cannot be read, so a broken table fails the test instead of
    // passing for an empty one.
    std::vector<std::string> rowNames() { return namesOfRows(table().rows().value()); }
    void putKeyed(const Records& list) {
        const std::string text = storedText(list);
        rt.defaults().setData(AnalyticsRecord::kDefaultsKey,
                              platform::Bytes(text.begin(), text.end()));
    }
    // Writes rows straight into the table, as an earlier run would have left them, with ids rising
    // from firstId: two records get 1 and 2. removedThrough stays unset, so nothing is taken out.
    void putRows(const Records& list, std::int64_t firstId = 1) {
        platform::DefaultsRecordTable::Change change;
        for (const auto& r : list) {
            change.appended.push_back({firstId++, compact(r)});
        }
        ASSERT_TRUE(table().commit(change));
    }
    void save(const std::string& name) { store->saveToLocal(name, record(name)); }

    // Members are destroyed from the last to the first, so store lets go before the runtime, and
    // the directory goes last. A store can still have rows to write at its end, and they need
    // both.
    testing::TempDir dir;
    testing::ScopedRuntime rt;
    std::shared_ptr<platform::DefaultsStore> defaults;
    std::shared_ptr<ScriptedService> service;
    std::shared_ptr<AnalyticsRecord> store;
};

TEST_F(AnalyticsTableTest, EventsWaitInMemoryAndTheirRowsAreWrittenBehind) {
    start();
    save("a");
    save("b");
    save("c");
    // records() already includes what has not been written, so a reader does not have to flush
    // first.
    EXPECT_EQ(store->records(), (Records{record("a"), record("b"), record("c")}));
    EXPECT_TRUE(rowNames().empty()) << "nothing is written inside an event's call";
    store->flush();
    const auto rows = table().rows().value();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].text, compact(record("a")));
    EXPECT_LT(rows[0].id, rows[1].id);
    EXPECT_LT(rows[1].id, rows[2].id);
    EXPECT_FALSE(rt.defaults().contains(AnalyticsRecord::kDefaultsKey))
        << "the list is not kept under the key any more";
    save("d");
    store->flush();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"a", "b", "c", "d"}));

    // The next run finds them as what earlier runs left.
    auto next = std::make_shared<AnalyticsRecord>(rt.runtime(), std::make_shared<ScriptedService>(),
                                                  AnalyticsRecord::Options{1'000'000, kNever});
    // The first event is what makes the new store take in the rows it found. "e" itself does not
    // appear among the unpublished records, which hold only what earlier runs left.
    next->saveToLocal("e", record("e"));
    EXPECT_EQ(namesOf(next->unpublishedRecords()), (std::vector<std::string>{"a", "b", "c", "d"}));
}

// The cost of a write has to follow the number of new events, not the size of the store. A
// counting store shows it: each flush may carry just the rows, bytes and removals that the events
// since the last one caused.
TEST_F(AnalyticsTableTest, AtTheBoundAnEventWritesItsOwnRowWhateverIsStored) {
    auto counting = std::make_shared<CountingStore>(std::make_shared<platform::MemoryDefaultsStore>(
        platform::MemoryDefaultsStore::Tables::inMemory));
    rt.runtime().setLayer<platform::DefaultsStore>(counting);
    const std::size_t one = compact(record("n000")).size();
    start(100 * one);
    // 300 events against room for 100, with no flush between: the oldest 200 are dropped while
    // still in memory, so the single commit carries 100 rows.
    for (int i = 0; i < 300; ++i) {
        save(numbered(i));
    }
    store->flush();
    ASSERT_EQ(counting->table->commits.size(), 1u);
    EXPECT_EQ(counting->table->commits[0].rows, 100u)
        << "rows dropped before the write are not written";
    std::int64_t removedThrough = *counting->table->commits[0].removedThrough;
    int next = 300;
    for (const std::size_t events : {1u, 5u, 40u}) {
        SCOPED_TRACE(events);
        for (std::size_t i = 0; i < events; ++i) {
            save(numbered(next++));
        }
        store->flush();
        const auto& seen = counting->table->commits.back();
        EXPECT_EQ(seen.rows, events);
        EXPECT_EQ(seen.bytes, events * one) << "the new records' bytes, not the store's";
        ASSERT_TRUE(seen.removedThrough);
        // Compares id ranges, not row counts. After five events at the bound the removal mark must
        // have moved on by exactly five, which also relies on ids rising by one per record.
        EXPECT_EQ(*seen.removedThrough - removedThrough, static_cast<std::int64_t>(events))
            << "the oldest leave, as many as came";
        removedThrough = *seen.removedThrough;
        const auto names = namesOfRows(*counting->table->rows());
        ASSERT_EQ(names.size(), 100u);
        EXPECT_EQ(names.back(), numbered(next - 1));
    }
    // No write under a key at all: the old form, in which the whole list was stored again per
    // event, must not come back beside the table.
    EXPECT_EQ(counting->keyedWrites, 0);
}

TEST_F(AnalyticsTableTest, AListAnEarlierVersionLeftUnderTheKeyMovesIntoTheTableOnce) {
    struct Row {
        const char* name;
        std::function<void()> leave;
        std::vector<std::string> earlier;
    };
    auto bytes = [this](const std::string& text) {
        return [this, text] {
            rt.defaults().setData(AnalyticsRecord::kDefaultsKey,
                                  platform::Bytes(text.begin(), text.end()));
        };
    };
    const std::vector<Row> rows = {
        {"a list of records", [this] { putKeyed(records("old", 3)); }, {"old0", "old1", "old2"}},
        {"entries that are not records are left out",
         bytes(R"({"data": [1, {"event_name": "kept"}, "x", null]})"),
         {"kept"}},
        {"rows, then a list (the earlier version ran after this one)",
         [this] {
             // Rows and list exist together here. The rows count as older, so the expected order
             // is row0, row1, old0.
             putRows(records("row", 2));
             putKeyed(records("old", 1));
         },
         {"row0", "row1", "old0"}},
        {"not a block of bytes",
         [this] { rt.defaults().set(AnalyticsRecord::kDefaultsKey, Value("x")); },
         {}},
        {"not JSON", bytes("{\"data\": ["), {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        testing::TempDir fresh;
        defaults = platform::SqliteDefaultsStore::open(fresh.file("defaults.sqlite"));
        rt.runtime().setLayer<platform::DefaultsStore>(defaults);
        row.leave();
        start();
        save("now");
        // Both sources are merged as soon as the first event arrives, before anything is written
        // back. Unusable content under the key gives an empty list and does not stop "now" from
        // being recorded.
        EXPECT_EQ(namesOf(store->unpublishedRecords()), row.earlier);
        EXPECT_TRUE(rt.defaults().contains(AnalyticsRecord::kDefaultsKey))
            << "still there until the rows are written";
        store->flush();
        // The key goes away together with the flush that writes the rows, not earlier. Were it
        // cleared at reading time, a process ending in between would lose the list.
        EXPECT_FALSE(rt.defaults().contains(AnalyticsRecord::kDefaultsKey));
        EXPECT_EQ(rowNames(), row.earlier + std::vector<std::string>{"now"});

        // The next run publishes each once, in order, and the table then holds its own.
        markConfigured();
        // The second start() replaces store and service, which makes it the next run. "now" then
        // counts as earlier data, and a list moved twice would show here as repeated names.
        start();
        save("next");
        rt.drain();
        EXPECT_EQ(namesOf(store->unpublishedRecords()),
                  row.earlier + std::vector<std::string>{"now"});
        ASSERT_EQ(service->connects.size(), 1u);
        service->connects[0](true);
        std::vector<std::string> sent;
        for (std::size_t i = 0; i < service->acks.size(); ++i) {
            sent = sent + namesIn(service->published[i]);
            service->acks[i](true);
        }
        EXPECT_EQ(sent, row.earlier + std::vector<std::string>{"now"});
        // The removal of acknowledged rows is written behind like the additions, so the table
        // shows it only after this flush.
        store->flush();
        EXPECT_EQ(rowNames(), std::vector<std::string>{"next"});
        // The rows share one runtime, so the flag is cleared here to let the next row's first run
        // again be one that may not upload.
        markConfigured(false);
    }
}

TEST_F(AnalyticsTableTest, AnAcknowledgedChunkLeavesTheTableAndARefusedCommitIsMadeLater) {
    auto counting = std::make_shared<CountingStore>(defaults);
    rt.runtime().setLayer<platform::DefaultsStore>(counting);
    const Records earlier = records("old", 10, 29'900);  // chunks of 3, 3, 3, 1
    putRows(earlier);
    markConfigured();
    start();
    save("now0");
    rt.drain();
    ASSERT_EQ(service->connects.size(), 1u);
    service->connects[0](true);
    ASSERT_EQ(service->acks.size(), 1u);
    service->acks[0](true);
    counting->table->refusals = 1;
    store->flush();
    // The refused commit held two changes, taking out old0 to old2 and adding "now0". Neither
    // shows: the table still has all ten earlier rows and no new one.
    EXPECT_EQ(rowNames(), namesOf(earlier)) << "a refused commit changes nothing";
    // The second chunk is already published although the table has not recorded the first one's
    // removal. The upload follows the acknowledgements, not the commits.
    ASSERT_EQ(service->acks.size(), 2u);
    service->acks[1](true);
    save("now1");
    store->flush();
    auto left = namesOf(earlier);
    // Two acknowledged chunks of three make six. This flush has to deliver the removal and the row
    // refused earlier as well as the new ones, so old6 to old9 remain, followed by "now0" and
    // "now1".
    left.erase(left.begin(), left.begin() + 6);
    EXPECT_EQ(rowNames(), left + std::vector<std::string>({"now0", "now1"}));
    // The third chunk goes unacknowledged: it stays, with what follows it.
    ASSERT_EQ(service->acks.size(), 3u);
    service->acks[2](false);
    store->flush();
    EXPECT_EQ(rowNames(), left + std::vector<std::string>({"now0", "now1"}));
}

TEST_F(AnalyticsTableTest, WhatWaitsIsWrittenAtShutdownAndAtTeardown) {
    const std::string path = dir.file("defaults.sqlite");
    // Opens the file anew on each call, since a store reads its table once and an already open one
    // could not show what was written later.
    auto reread = [&] {
        return namesOfRows(platform::SqliteDefaultsStore::open(path)
                               ->recordTable(AnalyticsRecord::kTableName)
                               ->rows()
                               .value());
    };
    start();
    save("a");
    save("b");
    // No flush() precedes this, and the timed write is an hour away, so the rows found afterwards
    // were written by the shutdown itself.
    rt.runtime().shutdown();
    EXPECT_EQ(reread(), (std::vector<std::string>{"a", "b"}));
    save("c");
    EXPECT_EQ(reread(), (std::vector<std::string>{"a", "b", "c"}))
        << "once shut down, an event is written in its own call";

    testing::TempDir other;
    const std::string otherPath = other.file("defaults.sqlite");
    {
        testing::ScopedRuntime run;
        run.runtime().setLayer<platform::DefaultsStore>(std::shared_ptr<platform::DefaultsStore>(
            platform::SqliteDefaultsStore::open(otherPath)));
        // Installed as a layer with no other owner, the record store ends with the runtime at the
        // closing brace. No shutdown or flush is called, so "d" can reach the file only through
        // that teardown.
        run.runtime().setLayer<AnalyticsRecordStore>(
            std::make_shared<AnalyticsRecord>(run.runtime(), std::make_shared<ScriptedService>(),
                                              AnalyticsRecord::Options{1'000'000, kNever}));
        run.runtime().layer<AnalyticsRecordStore>()->saveToLocal("d", record("d"));
    }
    EXPECT_EQ(namesOfRows(platform::SqliteDefaultsStore::open(otherPath)
                              ->recordTable(AnalyticsRecord::kTableName)
                              ->rows()
                              .value()),
              std::vector<std::string>{"d"});
}

// A host process records events and is killed with SIGKILL once its records
// are on disk (written behind, without any shutdown): nothing is lost.
TEST(AnalyticsRecordCrashTest, RecordsWrittenBehindSurviveTheProcessBeingKilled) {
    testing::TempDir dir;
    testing::PeerProcess host;
    constexpr int kEvents = 40;
    ASSERT_TRUE(host.start(ANALYTICS_RECORD_WRITER, {dir.path(), std::to_string(kEvents)},
                           dir.file("host.log")));
    // Waits for the host's own report first, so the wait for rows below starts when all events are
    // known to be recorded.
    ASSERT_TRUE(host.waitUntil(
        [&] { return host.log().find("recorded " + std::to_string(kEvents)) != std::string::npos; },
        std::chrono::seconds(60)))
        << host.log();
    const std::string path = dir.file("defaults.sqlite");
    // A reader beside the host, opened afresh each time (a store reads its
    // table once).
    ASSERT_TRUE(host.waitUntil(
        [&] {
            const auto reader = platform::SqliteDefaultsStore::open(path);
            const auto rows = reader->recordTable(AnalyticsRecord::kTableName)->rows();
            // Rows that cannot be read at this moment count as not there yet, and the wait goes on
            // until the full number is seen or the time runs out.
            return rows && rows->size() == static_cast<std::size_t>(kEvents);
        },
        std::chrono::seconds(60)))
        << "the rows reach the file by themselves; " << host.log();
    // The host must still be alive here; had it exited, an orderly end could have written the rows
    // and the test would prove nothing about writing behind.
    ASSERT_TRUE(host.running());
    host.kill();

    testing::ScopedRuntime rt;
    rt.runtime().setLayer<platform::DefaultsStore>(
        std::shared_ptr<platform::DefaultsStore>(platform::SqliteDefaultsStore::open(path)));
    auto next =
        std::make_shared<AnalyticsRecord>(rt.runtime(), std::make_shared<ScriptedService>());
    // One event is needed to make the new store take in the file's rows; it is not among the
    // earlier ones checked next.
    next->saveToLocal("next", record("next"));
    const auto earlier = next->unpublishedRecords();
    ASSERT_EQ(earlier.size(), static_cast<std::size_t>(kEvents));
    for (int i = 0; i < kEvents; ++i) {
        const Value* label = earlier[static_cast<std::size_t>(i)].find("event_label");
        ASSERT_TRUE(label && label->text());
        // The label carries the event's number, so matching position i with "LED n" and i shows
        // that the 40 records are complete, in order and free of repeats.
        EXPECT_EQ(*label->text(), "LED n" + std::to_string(i));
    }
}

}  // namespace
}  // namespace quellarion
