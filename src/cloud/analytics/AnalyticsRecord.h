#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/AnalyticsRecordStore.h"
#include "platform/DefaultsRecordTable.h"
#include "quellarion/Value.h"

namespace quellarion {

namespace platform {
class DefaultsStore;
class Runtime;
class WriteBehind;
}  // namespace platform
class AWSAnalyticsService;

// The kit's analytics store: every record is kept in the defaults store, and
// the records that earlier runs left there are published once per run, in
// chunks of about 125 KB, each as {"data": [...]} on
// "Quellarion/logsanalytics/mobsdk" with QoS 1 over the upload's own
// connection (AWSAnalyticsService).
//
// Stored form: in a defaults store with tables (the kit's SQLite store keeps
// them in files of their own beside its file), one row per record in the
// table "analytics_records" (its compact JSON text, oldest first), written
// behind: an event changes memory only, and a thread of the store's own
// writes the changes of each interval (Options::writeBehind) in one commit, so
// no event waits for the disk and an event costs its own bytes, whatever is
// stored. A record is in the file one interval after its event and survives
// the process being killed from then on; the runtime's shutdown and the
// store's destruction write what is waiting. The list that an earlier version
// kept under "AnalyticsRecords" is read once and moved into the table; the
// key is removed once its records are written (a run that ends in between
// reads them again at the next one). A defaults store without tables (the
// in-memory one of a simulated runtime) keeps the list under
// "AnalyticsRecords" as the pretty-printed JSON {"data": [records...]},
// rewritten at each change.
//
// What earlier runs left stays stored until the broker has acknowledged the
// chunk that carries it: an upload that cannot start (nobody signed in, no
// robot selected, credentials refused, no connection) or breaks off keeps the
// rest for the next run. So a record is sent at least once: a run that ends
// between an acknowledgement and the write of the removal sends that chunk
// again at the next run. The stored records are bounded (maxStoredBytes, a
// running total of their stored bytes): beyond it the oldest go first, with
// one log line per run. The upload starts with the first event once the kit
// is configured, never before.
//
// Threading: saveToLocal(), records() and flush() from any thread (one mutex
// guards the records and what waits to be written; nothing else runs under
// it). The upload runs on the main queue.
class AnalyticsRecord final : public AnalyticsRecordStore,
                              public std::enable_shared_from_this<AnalyticsRecord> {
  public:
    static constexpr const char* kDefaultsKey = "AnalyticsRecords";
    static constexpr const char* kTableName = "analytics_records";
    static constexpr const char* kTopic = "Quellarion/logsanalytics/mobsdk";
    // The chunk bound in kilobytes (1 KB = 1000 bytes).
    static constexpr double kMaxChunckSize = 125.0;
    static constexpr std::size_t kDefaultMaxStoredBytes = 1'000'000;
    static constexpr std::chrono::milliseconds kDefaultWriteBehind{1000};

    struct Options {
        std::size_t maxStoredBytes = kDefaultMaxStoredBytes;
        std::chrono::milliseconds writeBehind = kDefaultWriteBehind;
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
    // Writes what waits to be written now, on the caller's thread.
    void flush();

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
        std::int64_t id;
        ValueMap record;
        std::size_t bytes;  // its share of the stored form
        std::string text;   // as it stands in the keyed list (that form only)
    };
    struct Upload;

    void openLocked(const std::shared_ptr<platform::DefaultsStore>& store);
    // True the first time it drops records (to be logged once).
    bool trimLocked();
    void removeThroughLocked(std::int64_t id);
    void storeRecordsLocked(platform::DefaultsStore& defaults);
    // The write-behind's write: true when it failed and stays due.
    bool writePending();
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
    std::int64_t m_nextId = 1;
    std::size_t m_storedBytes = 0;   // of every kept record, in the stored form
    std::deque<Kept> m_unpublished;  // earlier runs', oldest first
    std::deque<Kept> m_records;      // this run's
    // The table of the stored form, and its changes not written yet.
    std::shared_ptr<platform::DefaultsRecordTable> m_table;
    platform::DefaultsRecordTable::Change m_pending;
    // The store whose keyed list is to go once its records are written.
    std::shared_ptr<platform::DefaultsStore> m_keyedListToRemove;

    std::shared_ptr<platform::WriteBehind> m_writer;
};

}  // namespace quellarion
