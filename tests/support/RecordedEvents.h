#pragma once

#include <string>
#include <vector>

#include "foundation/AnalyticsRecordStore.h"
#include "platform/Runtime.h"
#include "quellarion/Value.h"

namespace quellarion::testing {

// One analytics record of the runtime in force, with its main entries read out.
struct RecordedEvent {
    std::string name;
    std::string category;
    std::string action;
    std::string label;
    ValueMap metaData;
    ValueMap record;  // all nine entries
};

inline std::string textEntry(const ValueMap& record, const char* key) {
    const Value* v = record.find(key);
    return v && v->text() ? *v->text() : std::string();
}

inline RecordedEvent readRecord(const ValueMap& record) {
    RecordedEvent e;
    e.name = textEntry(record, "event_name");
    e.category = textEntry(record, "event_category");
    e.action = textEntry(record, "event_action");
    e.label = textEntry(record, "event_label");
    if (const Value* meta = record.find("meta_data"); meta && meta->map()) {
        e.metaData = *meta->map();
    }
    e.record = record;
    return e;
}

// The records the runtime's store holds for this run, of one event or of all.
inline std::vector<RecordedEvent> recordedEvents(const std::string& eventName = "") {
    std::vector<RecordedEvent> out;
    for (const auto& record :
         platform::Runtime::current().layer<AnalyticsRecordStore>()->records()) {
        RecordedEvent e = readRecord(record);
        if (eventName.empty() || e.name == eventName) {
            out.push_back(std::move(e));
        }
    }
    return out;
}

}  // namespace quellarion::testing
