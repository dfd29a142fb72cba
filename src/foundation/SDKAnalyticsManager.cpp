/*
 * Builds one record per tracked event and passes it to the runtime's AnalyticsRecordStore. Both
 * trackEvent forms end in makeRecord, which merges a copy of the shared general metadata with the
 * caller's dictionaries. Credential entries are dropped during that merge, not when general
 * metadata is set. A record is a snapshot, so general metadata has to be set before the event that
 * should carry it. The general metadata and the in-memory store each have their own mutex.
 */
#include "foundation/SDKAnalyticsManager.h"

#include <chrono>
#include <mutex>

#include "foundation/AnalyticsRecordStore.h"
#include "foundation/AppConfiguration.h"
#include "foundation/AppName.h"
#include "foundation/Dictionary.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// The mutex guards entries; code here reaches them only through generalMetaData and
// setGeneralMetaData, which both lock it.
struct GeneralMetaData {
    std::mutex mutex;
    ValueMap entries;
};

GeneralMetaData& general() {
    return *platform::Runtime::current().singleton<GeneralMetaData>();
}

std::string environmentText(AppConfigurationEnv env) {
    switch (env) {
        case AppConfigurationEnv::production:
            return "Production";
        case AppConfigurationEnv::development:
            return "Development";
        case AppConfigurationEnv::test:
            return "Test";
        // Shares the fallback below with values outside the enumerators.
        case AppConfigurationEnv::notSet:
            break;
    }
    return "notSet";
}

std::string label(const AnalyticsEventName& event, const std::optional<std::string>& label) {
    // An empty label counts as absent, so no trailing space is left after the event's own part:
    // "scan" with label "ok" gives "scan ok", with label "" just "scan".
    const bool hasLabel = label && !label->empty();
    if (const auto& extra = event.getExtraParams()) {
        return hasLabel ? *extra + " " + *label : *extra;
    }
    return hasLabel ? *label : std::string();
}

// A copy without credential entries, at any depth.
Value withoutCredentials(const Value& value) {
    // Maps and lists are rebuilt by recursion, other values are returned as they are. List items
    // have no key of their own, so only maps nested inside a list can lose entries.
    if (const ValueMap* map = value.map()) {
        ValueMap out;
        for (const auto& [key, item] : *map) {
            if (!isCredentialKey(key)) {
                out.set(key, withoutCredentials(item));
            }
        }
        return Value(std::move(out));
    }
    if (const ValueList* list = value.list()) {
        ValueList out;
        for (const auto& item : *list) {
            out.push_back(withoutCredentials(item));
        }
        return Value(std::move(out));
    }
    return value;
}

void insertAll(ValueMap& into, const ValueMap& from) {
    for (const auto& [key, value] : from) {
        // The top-level key has to be tested here, because withoutCredentials sees only the keys
        // inside the value it is given.
        if (isCredentialKey(key)) {
            continue;
        }
        setCaseInsensitive(
            into, key,
            value.isNull() ? std::nullopt : std::optional<Value>(withoutCredentials(value)));
    }
}

// Turns the single-dictionary form into the list form; no dictionary becomes an empty list.
std::vector<AnalyticsMetaData> one(const std::optional<ValueMap>& metaData) {
    if (!metaData) {
        return {};
    }
    return {AnalyticsMetaData::unspecified(metaData)};
}

}  // namespace

std::shared_ptr<AnalyticsRecordStore> AnalyticsRecordStore::makeDefault(platform::Runtime&) {
    return std::make_shared<MemoryAnalyticsRecordStore>();
}

// The event name is ignored because the record already holds it under "event_name". Records stay
// in order of arrival.
void MemoryAnalyticsRecordStore::saveToLocal(const std::string&, ValueMap parameters) {
    std::lock_guard lock(m_mutex);
    m_records.push_back(std::move(parameters));
}

std::vector<ValueMap> MemoryAnalyticsRecordStore::records() const {
    // Returns a copy made under the lock, so the caller can walk it while other threads save.
    std::lock_guard lock(m_mutex);
    return m_records;
}

ValueMap SDKAnalyticsManager::makeRecord(const AnalyticsEventName& event,
                                         AnalyticsEventAction action,
                                         const std::optional<std::string>& eventLabel,
                                         const std::vector<AnalyticsMetaData>& metaData) {
    auto& rt = platform::Runtime::current();
    const auto now = rt.layer<platform::DeviceCalendar>()->now();
    // Whole seconds, the fraction cut off (towards zero, as a conversion does).
    const std::int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();

    ValueMap meta;
    // The general entries go in first, so the caller's dictionaries are applied on top of them.
    // generalMetaData returns a copy, so its lock is already released while the entries are
    // filtered.
    insertAll(meta, generalMetaData());
    for (const auto& element : metaData) {
        if (element.metaDict) {
            insertAll(meta, *element.metaDict);
        }
    }

    ValueMap record;
    record.set("event_action", Value(text(action)));
    record.set("event_category", Value(event.category()));
    record.set("app_type", Value(appName()));
    // "iOS" from every host: the analytics server reads the kit's records in this one form.
    record.set("app_platform", Value("iOS"));
    record.set("app_environment", Value(environmentText(app::environment())));
    record.set("event_name", Value(event.name()));
    record.set("timestamp", Value(std::to_string(seconds)));
    record.set("event_label", Value(label(event, eventLabel)));
    record.set("meta_data", Value(std::move(meta)));
    return record;
}

void SDKAnalyticsManager::trackEvent(const AnalyticsEventName& event, AnalyticsEventAction action,
                                     const std::optional<std::string>& label,
                                     const std::optional<ValueMap>& metaData) {
    // one() returns a vector, which selects the overload below rather than this one again.
    trackEvent(event, action, label, one(metaData));
}

void SDKAnalyticsManager::trackEvent(const AnalyticsEventName& event, AnalyticsEventAction action,
                                     const std::optional<std::string>& label,
                                     const std::vector<AnalyticsMetaData>& metaData) {
    // The record is complete before the store is looked up, and is then moved into it.
    ValueMap record = makeRecord(event, action, label, metaData);
    platform::Runtime::current().layer<AnalyticsRecordStore>()->saveToLocal(event.name(),
                                                                            std::move(record));
}

ValueMap SDKAnalyticsManager::generalMetaData() {
    auto& g = general();
    std::lock_guard lock(g.mutex);
    return g.entries;
}

// The key is not checked for credentials here; insertAll leaves such an entry out when a record is
// built.
void SDKAnalyticsManager::setGeneralMetaData(const std::string& key, std::optional<Value> value) {
    auto& g = general();
    std::lock_guard lock(g.mutex);
    if (value) {
        g.entries.set(key, std::move(*value));
    } else {
        g.entries.erase(key);
    }
}

}  // namespace quellarion
