#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quellarion/Value.h"

namespace quellarion {

namespace platform {
class Runtime;
}

// Where SDKAnalyticsManager hands each finished record (a runtime layer). The
// kit's wiring installs the cloud layer's store, which keeps the records in
// the defaults store and uploads them at the next run; the default keeps the
// records of the run in memory only, for a runtime without the upper layers.
//
// Callable from any thread: records arrive from the host's calls, the main
// queue and the platform layers alike.
class AnalyticsRecordStore {
  public:
    static std::shared_ptr<AnalyticsRecordStore> makeDefault(platform::Runtime& rt);
    virtual ~AnalyticsRecordStore() = default;

    // Keeps one record; `eventName` is the record's own "event_name".
    virtual void saveToLocal(const std::string& eventName, ValueMap parameters) = 0;
    // The records of this run, in the order they were saved.
    virtual std::vector<ValueMap> records() const = 0;
};

class MemoryAnalyticsRecordStore final : public AnalyticsRecordStore {
  public:
    void saveToLocal(const std::string& eventName, ValueMap parameters) override;
    std::vector<ValueMap> records() const override;

  private:
    mutable std::mutex m_mutex;
    std::vector<ValueMap> m_records;
};

}  // namespace quellarion
