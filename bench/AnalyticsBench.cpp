// What one analytics event costs the kit, with the kit's SQLite defaults store
// in a temporary directory (its analytics table in the file beside it): once
// with the store nearly empty, once with it at its bound (1 MB left by an
// earlier run, so that every event drops the oldest). Each event is recorded
// through SDKAnalyticsManager, as the kit's calls record it; the rows are
// written every `Arg` events (what one write-behind interval gathers: the kit
// writes once a second), on the measuring thread, so thread CPU time holds the
// event and its share of the writes, and other load on the machine does not
// move it.
//
// Counters, from one run of both stores:
//   empty_us, full_us   CPU time per event, with its share of the writes
//   full_over_empty     full_us / empty_us (goal: at most 2)
//   record_bytes        a record's own size: its compact JSON text, as a row holds it
//   bytes_per_event     bytes this process handed to write(2) and pwrite(2) per
//                       event at the full store ("wchar" of /proc/self/io, read
//                       around the events and the closing of the store: every
//                       frame of the table's file and every rewrite of it, and
//                       anything the database itself wrote; what the kernel
//                       then writes back to the disk is counted by no process,
//                       and nothing else in the process writes meanwhile)
//   bytes_over_record   bytes_per_event / record_bytes (goal: at most 4)

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "cloud/analytics/AWSAnalyticsService.h"
#include "cloud/analytics/AnalyticsRecord.h"
#include "foundation/SDKAnalyticsManager.h"
#include "foundation/vocabulary/JsonValue.h"
#include "platform/DefaultsStore.h"
#include "support/CpuTime.h"
#include "support/ScopedRuntime.h"
#include "support/TempDir.h"

namespace {

using namespace quellarion;

// The empty store gets fewer than the bound holds, so that it never fills;
// the full one enough to rewrite its file (when the rows that left outweigh
// the kept ones) a few times, so that the rewrites' share is counted.
constexpr int kEventsAtEmpty = 2000;
constexpr int kEventsAtFull = 12000;

// Bytes this process handed to the write calls so far.
std::uint64_t bytesWritten() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:") {
            return value;
        }
    }
    return 0;
}

void recordEvent(int n) {
    SDKAnalyticsManager::trackEvent(AnalyticsEventName::sendCommand("LED"),
                                    AnalyticsEventAction::invoke, n % 2 ? "ble" : "wifi");
}

// One run of the kit over its defaults file in `dir`: a store whose writes
// wait for flush().
struct Run {
    explicit Run(const testing::TempDir& dir) {
        defaults = platform::SqliteDefaultsStore::open(dir.file("defaults.sqlite"));
        rt.runtime().setLayer<platform::DefaultsStore>(defaults);
        // A keyed write waits until a new file is durable: nothing of it is left to measure.
        defaults->set("kConnectionTypeKey", Value("ble"));
        SDKAnalyticsManager::setGeneralMetaData("connectivityType", Value("ble"));
        SDKAnalyticsManager::setGeneralMetaData("SERNUM", Value("SN-100"));
        store = std::make_shared<AnalyticsRecord>(
            rt.runtime(), std::make_shared<AWSAnalyticsService>(),
            AnalyticsRecord::Options{AnalyticsRecord::kDefaultMaxStoredBytes,
                                     std::chrono::hours(1)});
        rt.runtime().setLayer<AnalyticsRecordStore>(store);
    }
    ~Run() {
        store.reset();
        rt.runtime().setLayer<AnalyticsRecordStore>(nullptr);
    }
    testing::ScopedRuntime rt;
    std::shared_ptr<platform::SqliteDefaultsStore> defaults;
    std::shared_ptr<AnalyticsRecord> store;
};

struct Phase {
    double cpuPerEvent = 0;
    double bytesPerEvent = 0;
    double recordBytes = 0;
};

// Events written every `batch`; with `full`, over the bound's worth that an
// earlier run left.
Phase measure(bool full, int batch) {
    const int events = full ? kEventsAtFull : kEventsAtEmpty;
    testing::TempDir dir;
    if (full) {
        Run earlier(dir);
        for (int i = 0; i < 4000; ++i) {
            recordEvent(i);
        }
        earlier.store->flush();
    }
    Phase phase;
    std::uint64_t bytes = 0;
    {
        Run run(dir);
        recordEvent(0);  // the run's first event reads what earlier runs left
        run.store->flush();
        const std::uint64_t bytesBefore = bytesWritten();
        const double start = testing::threadCpuSeconds();
        for (int i = 1; i <= events; ++i) {
            recordEvent(i);
            if (i % batch == 0) {
                run.store->flush();
            }
        }
        run.store->flush();
        phase.cpuPerEvent = (testing::threadCpuSeconds() - start) / events;
        const auto records = run.store->records();
        double size = 0;
        for (const auto& r : records) {
            size += static_cast<double>(writeJson(Value(r))->size());
        }
        phase.recordBytes = size / static_cast<double>(records.size());
        bytes = bytesWritten() - bytesBefore;
        // Closing the file checkpoints what the log still holds: counted too.
        const std::uint64_t beforeClose = bytesWritten();
        run.store.reset();
        run.rt.runtime().setLayer<AnalyticsRecordStore>(nullptr);
        run.rt.runtime().setLayer<platform::DefaultsStore>(nullptr);
        run.defaults.reset();
        bytes += bytesWritten() - beforeClose;
    }
    phase.bytesPerEvent = static_cast<double>(bytes) / events;
    return phase;
}

void BM_AnalyticsEvent(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    Phase empty;
    Phase full;
    for (auto _ : state) {
        empty = measure(false, batch);
        full = measure(true, batch);
        state.SetIterationTime(full.cpuPerEvent);
    }
    state.counters["empty_us"] = empty.cpuPerEvent * 1e6;
    state.counters["full_us"] = full.cpuPerEvent * 1e6;
    state.counters["full_over_empty"] = full.cpuPerEvent / empty.cpuPerEvent;
    state.counters["record_bytes"] = full.recordBytes;
    state.counters["bytes_per_event"] = full.bytesPerEvent;
    state.counters["bytes_over_record"] = full.bytesPerEvent / full.recordBytes;
}
BENCHMARK(BM_AnalyticsEvent)
    ->ArgName("events_per_write")
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1)
    ->Repetitions(5);

}  // namespace
