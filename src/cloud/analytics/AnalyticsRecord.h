#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AnalyticsRecordStore.h"
#include "quellarion/Value.h"

namespace quellarion {

namespace platform {
class DefaultsStore;
class Runtime;
}  // namespace platform
class AWSAnalyticsService;

// The kit's analytics store: every record is kept in the defaults store
// ("AnalyticsRecords": the pretty-printed JSON {"data": [records...]}, oldest
// first), and the records that earlier runs left there are published once per
// run, in chunks of about 125 KB, each as {"data": [...]} on
// "Quellarion/logsanalytics/mobsdk" with QoS 1 over the upload's own
// connection (AWSAnalyticsService).
//
// What earlier runs left stays stored until the broker has acknowledged the
// chunk that carries it: an upload that cannot start (nobody signed in, no
// robot selected, credentials refused, no connection) or breaks off keeps the
// rest for the next run. The stored records are bounded (maxStoredBytes):
// beyond it the oldest go first, with one log line per run. The upload starts
// with the first event once the kit is configured, never before.
//
// Threading: saveToLocal() and records() from any thread (one mutex guards
// the records and their stored form; nothing else runs under it). The upload
// runs on the main queue.
class AnalyticsRecord final : public AnalyticsRecordStore,
                              public std::enable_shared_from_this<AnalyticsRecord> {
  public:
    static constexpr const char* kDefaultsKey = "AnalyticsRecords";
    static constexpr const char* kTopic = "Quellarion/logsanalytics/mobsdk";
    // The chunk bound in kilobytes (1 KB = 1000 bytes).
    static constexpr double kMaxChunckSize = 125.0;
    static constexpr std::size_t kDefaultMaxStoredBytes = 1'000'000;

    struct Options {
        std::size_t maxStoredBytes = kDefaultMaxStoredBytes;
    };

    // The store of runtime rt, uploading through `service`.
    AnalyticsRecord(platform::Runtime& rt, std::shared_ptr<AWSAnalyticsService> service,
                    Options options);
    AnalyticsRecord(platform::Runtime& rt, std::shared_ptr<AWSAnalyticsService> service);
    ~AnalyticsRecord() override;

    void saveToLocal(const std::string& eventName, ValueMap parameters) override;
    // The records of this run.
    std::vector<ValueMap> records() const override;
    // What earlier runs left that is not published yet (read at the first event).
    std::vector<ValueMap> unpublishedRecords() const;

    // The chunks of an upload: the number of chunks n is the measured size of
    // the pretty-printed JSON of the whole list over kMaxChunckSize, rounded up
    // (at least 1); each chunk holds count / n records (at least 1), the last
    // one fewer. No records, no chunks.
    static std::vector<std::vector<ValueMap>> splitArrayIntoUpTo125KBArrays(
        const std::vector<ValueMap>& arrayOfEvents);
    // The records per chunk of that split.
    static std::size_t eventsPerChunk(const std::vector<ValueMap>& arrayOfEvents);

  private:
    struct Kept {
        std::uint64_t id;
        ValueMap record;
        std::string text;  // as it stands in the stored list
    };
    struct Upload;

    void openLocked(platform::DefaultsStore& defaults);
    // True the first time it drops records (to be logged once).
    bool trimLocked();
    void storeRecordsLocked(platform::DefaultsStore& defaults);
    void uplpoadData();
    void publishChunk(std::shared_ptr<Upload> upload, std::size_t index);
    void finishUpload(const std::shared_ptr<Upload>& upload);

    platform::Runtime& m_runtime;
    std::shared_ptr<AWSAnalyticsService> m_awsAnalyticsService;
    Options m_options;

    mutable std::mutex m_mutex;
    bool m_opened = false;
    bool m_uploadStarted = false;
    bool m_trimLogged = false;
    std::uint64_t m_nextId = 0;
    std::vector<Kept> m_unpublished;  // earlier runs', oldest first
    std::vector<Kept> m_records;      // this run's
};

}  // namespace quellarion
