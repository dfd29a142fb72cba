#include "cloud/analytics/AnalyticsRecord.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "cloud/analytics/AWSAnalyticsService.h"
#include "foundation/AppConfiguration.h"
#include "foundation/SDKLogger.h"
#include "foundation/vocabulary/JsonValue.h"
#include "platform/DefaultsStore.h"
#include "platform/Runtime.h"
#include "platform/Timer.h"
#include "platform/WriteBehind.h"
#include "protocol/frames/Chunking.h"

namespace quellarion {

namespace {

Value wrapped(ValueList records) {
    ValueMap object;
    object.set("data", Value(std::move(records)));
    return Value(std::move(object));
}

// A record's text as it stands in the stored list: its own pretty-printed
// text with every line two levels deeper. Absent when the record cannot be
// written as JSON. The stored text is these joined, so an event costs the
// bytes of the list, not a conversion of every record.
std::optional<std::string> listedText(const ValueMap& record) {
    const auto text = jsonText(Value(record));
    if (!text) {
        return std::nullopt;
    }
    std::string out = "    ";
    out.reserve(text->size() +
                4 * static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) + 4);
    for (const char c : *text) {
        out += c;
        if (c == '\n') {
            out += "    ";
        }
    }
    return out;
}

// {"data": [...]} pretty-printed, from the records' listed texts (what
// jsonText of the same object gives).
template <class Range>
std::string listText(const Range& texts) {
    std::size_t size = 32;
    for (const std::string* t : texts) {
        size += t->size() + 2;
    }
    std::string out;
    out.reserve(size);
    if (texts.empty()) {
        return "{\n  \"data\": []\n}";
    }
    out += "{\n  \"data\": [\n";
    bool first = true;
    for (const std::string* t : texts) {
        if (!first) {
            out += ",\n";
        }
        first = false;
        out += *t;
    }
    out += "\n  ]\n}";
    return out;
}

// The wrapper's own bytes around the records.
constexpr std::size_t kWrapperBytes = 20;

// The records of a list kept under the key, as an earlier run (or version)
// left it; nothing when it is not one. Anything in the list that is not a
// record is left out.
std::vector<ValueMap> keyedRecords(const platform::DefaultsStore& defaults) {
    std::vector<ValueMap> out;
    const auto bytes = defaults.data(AnalyticsRecord::kDefaultsKey);
    if (!bytes) {
        return out;
    }
    const auto value = parseJsonValue(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value || !value->isMap()) {
        return out;
    }
    const Value* data = value->map()->find("data");
    if (!data || !data->isList()) {
        return out;
    }
    for (const auto& item : *data->list()) {
        if (const ValueMap* record = item.map()) {
            out.push_back(*record);
        }
    }
    return out;
}

}  // namespace

struct AnalyticsRecord::Upload {
    std::vector<std::int64_t> chunkLastIds;
    std::vector<std::string> chunkTexts;
};

AnalyticsRecord::AnalyticsRecord(platform::Runtime& rt,
                                 std::shared_ptr<AWSAnalyticsService> service, Options options)
    : m_runtime(rt), m_awsAnalyticsService(std::move(service)), m_options(options) {
    m_writer = std::make_shared<platform::WriteBehind>(m_options.writeBehind,
                                                       [this] { return writePending(); });
    // What waits is written when the kit shuts down (the thread ends there).
    m_runtime.onShutdown([writer = std::weak_ptr<platform::WriteBehind>(m_writer)] {
        if (const auto w = writer.lock()) {
            w->stop();
        }
    });
}

AnalyticsRecord::AnalyticsRecord(platform::Runtime& rt,
                                 std::shared_ptr<AWSAnalyticsService> service)
    : AnalyticsRecord(rt, std::move(service), Options{}) {}

AnalyticsRecord::~AnalyticsRecord() {
    m_writer->stop();
}

void AnalyticsRecord::saveToLocal(const std::string& eventName, ValueMap parameters) {
    // Read before taking the lock: the configuration has its own.
    const bool configured = app::didConfigureApp();
    // Taken before the lock too: the runtime guards its layers with its own.
    const auto defaults = m_runtime.layer<platform::DefaultsStore>();
    bool kept = false;
    bool startUpload = false;
    bool logTrim = false;
    bool due = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_opened) {
            openLocked(defaults);
        }
        // A row holds the record's compact text; the keyed list its indented one.
        auto text = m_table ? writeJson(Value(parameters)) : listedText(parameters);
        if (text) {
            kept = true;
            const std::int64_t id = m_nextId++;
            const std::size_t bytes = text->size() + (m_table ? 0 : 2);
            if (m_table) {
                m_pending.appended.push_back({id, std::move(*text)});
                text->clear();
            }
            m_records.push_back({id, std::move(parameters), bytes, std::move(*text)});
            m_storedBytes += bytes;
            logTrim = trimLocked();
            if (!m_table) {
                storeRecordsLocked(*defaults);
            }
            if (configured && !m_uploadStarted) {
                m_uploadStarted = true;
                startUpload = !m_unpublished.empty();
            }
        }
        due = m_table && !m_pending.empty();
    }
    if (due) {
        m_writer->markDue();
    }
    // Logged outside the lock: a host's log delegate may record events itself.
    if (!kept) {
        // One unwritable record must not keep the others from being stored.
        KIT_LOG("Analytics record of " + eventName + " is not JSON; not kept");
        return;
    }
    if (logTrim) {
        KIT_LOG("Analytics records over " + std::to_string(m_options.maxStoredBytes) +
                " bytes: the oldest are dropped");
    }
    if (startUpload) {
        platform::postWeak(m_runtime.mainQueue(), shared_from_this(),
                           [](AnalyticsRecord& self) { self.uplpoadData(); });
    }
}

std::vector<ValueMap> AnalyticsRecord::records() const {
    std::lock_guard lock(m_mutex);
    std::vector<ValueMap> out;
    for (const auto& kept : m_records) {
        out.push_back(kept.record);
    }
    return out;
}

std::vector<ValueMap> AnalyticsRecord::unpublishedRecords() const {
    std::lock_guard lock(m_mutex);
    std::vector<ValueMap> out;
    for (const auto& kept : m_unpublished) {
        out.push_back(kept.record);
    }
    return out;
}

void AnalyticsRecord::flush() {
    m_writer->flush();
}

void AnalyticsRecord::openLocked(const std::shared_ptr<platform::DefaultsStore>& store) {
    m_opened = true;
    platform::DefaultsStore& defaults = *store;
    m_table = defaults.recordTable(kTableName);
    if (!m_table) {
        m_storedBytes = kWrapperBytes;
        for (auto& record : keyedRecords(defaults)) {
            if (auto text = listedText(record)) {
                const std::size_t bytes = text->size() + 2;
                m_unpublished.push_back({m_nextId++, std::move(record), bytes, std::move(*text)});
                m_storedBytes += bytes;
            }
        }
        return;
    }
    if (const auto rows = m_table->rows()) {
        for (const auto& row : *rows) {
            m_nextId = std::max(m_nextId, row.id + 1);
            const auto value = parseJsonValue(row.text);
            if (value && value->isMap()) {
                m_unpublished.push_back({row.id, *value->map(), row.text.size(), {}});
                m_storedBytes += row.text.size();
            }
        }
    }
    // The list an earlier version kept under the key moves into the table; the
    // key goes once they are written (a run that ends in between reads them
    // twice at the next one).
    if (defaults.contains(kDefaultsKey)) {
        for (auto& record : keyedRecords(defaults)) {
            if (auto text = writeJson(Value(record))) {
                const std::int64_t id = m_nextId++;
                const std::size_t bytes = text->size();
                m_pending.appended.push_back({id, std::move(*text)});
                m_unpublished.push_back({id, std::move(record), bytes, {}});
                m_storedBytes += bytes;
            }
        }
        m_keyedListToRemove = store;
    }
}

bool AnalyticsRecord::trimLocked() {
    bool dropped = false;
    // The oldest go first: earlier runs', then this run's; the newest record stays.
    while (m_storedBytes > m_options.maxStoredBytes &&
           m_unpublished.size() + m_records.size() > 1) {
        auto& from = m_unpublished.empty() ? m_records : m_unpublished;
        m_storedBytes -= from.front().bytes;
        removeThroughLocked(from.front().id);
        from.pop_front();
        dropped = true;
    }
    if (dropped && !m_trimLogged) {
        m_trimLogged = true;
        return true;
    }
    return false;
}

void AnalyticsRecord::removeThroughLocked(std::int64_t id) {
    // Every removal takes the oldest: the stored ids are always a suffix.
    if (m_table) {
        m_pending.removedThrough = std::max(m_pending.removedThrough.value_or(id), id);
    }
}

void AnalyticsRecord::storeRecordsLocked(platform::DefaultsStore& defaults) {
    if (m_unpublished.empty() && m_records.empty()) {
        defaults.remove(kDefaultsKey);
        return;
    }
    std::vector<const std::string*> texts;
    texts.reserve(m_unpublished.size() + m_records.size());
    for (const auto& kept : m_unpublished) {
        texts.push_back(&kept.text);
    }
    for (const auto& kept : m_records) {
        texts.push_back(&kept.text);
    }
    const std::string text = listText(texts);
    defaults.setData(kDefaultsKey, platform::Bytes(text.begin(), text.end()));
}

bool AnalyticsRecord::writePending() {
    platform::DefaultsRecordTable::Change change;
    std::shared_ptr<platform::DefaultsRecordTable> table;
    std::shared_ptr<platform::DefaultsStore> keyed;
    {
        std::lock_guard lock(m_mutex);
        if (!m_table || (m_pending.empty() && !m_keyedListToRemove)) {
            return false;
        }
        table = m_table;
        std::swap(change, m_pending);
        if (m_keyedListToRemove) {
            keyed = m_keyedListToRemove;
            m_keyedListToRemove.reset();
        }
    }
    // Rows dropped again before they were written need not be.
    if (change.removedThrough) {
        const auto firstKept =
            std::find_if(change.appended.begin(), change.appended.end(),
                         [&](const auto& row) { return row.id > *change.removedThrough; });
        change.appended.erase(change.appended.begin(), firstKept);
    }
    const bool committed = table->commit(change);
    // The keyed list goes once its records are in the table.
    const bool keyedLeft = keyed && !(committed && keyed->remove(kDefaultsKey));
    std::lock_guard lock(m_mutex);
    if (keyedLeft) {
        m_keyedListToRemove = keyed;
    }
    if (!committed) {
        // Kept for the next write, before what came since.
        change.appended.insert(change.appended.end(),
                               std::make_move_iterator(m_pending.appended.begin()),
                               std::make_move_iterator(m_pending.appended.end()));
        m_pending.appended = std::move(change.appended);
        if (change.removedThrough) {
            removeThroughLocked(*change.removedThrough);
        }
    }
    return !committed || keyedLeft;
}

std::size_t AnalyticsRecord::eventsPerChunk(const std::vector<ValueMap>& arrayOfEvents) {
    std::size_t chunks = 1;
    ValueList all(arrayOfEvents.begin(), arrayOfEvents.end());
    if (const auto text = jsonText(wrapped(std::move(all)))) {
        // The bytes themselves, not a formatted text of them.
        const double kilobytes = static_cast<double>(text->size()) / 1000.0;
        chunks = std::max<std::size_t>(
            1, static_cast<std::size_t>(std::ceil(kilobytes / kMaxChunckSize)));
    }
    return std::max<std::size_t>(1, arrayOfEvents.size() / chunks);
}

std::vector<std::vector<ValueMap>> AnalyticsRecord::splitArrayIntoUpTo125KBArrays(
    const std::vector<ValueMap>& arrayOfEvents) {
    return chunkedWithShorterTail(arrayOfEvents, eventsPerChunk(arrayOfEvents));
}

void AnalyticsRecord::uplpoadData() {
    std::vector<std::int64_t> ids;
    std::vector<ValueMap> events;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& kept : m_unpublished) {
            ids.push_back(kept.id);
            events.push_back(kept.record);
        }
    }
    if (events.empty()) {
        return;
    }
    auto upload = std::make_shared<Upload>();
    const std::size_t per = eventsPerChunk(events);
    for (const auto& chunk : chunkedWithShorterTail(ids, per)) {
        upload->chunkLastIds.push_back(chunk.back());
    }
    for (const auto& chunk : chunkedWithShorterTail(events, per)) {
        upload->chunkTexts.push_back(
            jsonText(wrapped(ValueList(chunk.begin(), chunk.end()))).value_or("{}"));
    }
    std::weak_ptr<AnalyticsRecord> weak = shared_from_this();
    m_awsAnalyticsService->getConenctionDataFromServer([weak, upload](bool connectionIsUp) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (!connectionIsUp) {
            self->finishUpload(upload);
            return;
        }
        self->publishChunk(upload, 0);
    });
}

void AnalyticsRecord::publishChunk(std::shared_ptr<Upload> upload, std::size_t index) {
    if (index >= upload->chunkTexts.size()) {
        finishUpload(upload);
        return;
    }
    std::weak_ptr<AnalyticsRecord> weak = shared_from_this();
    m_awsAnalyticsService->publishDataString(
        upload->chunkTexts[index], kTopic, [weak, upload, index](bool acknowledged) {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            if (!acknowledged) {
                // This chunk and the ones after it stay stored for the next run.
                self->finishUpload(upload);
                return;
            }
            bool due = false;
            {
                const auto defaults = self->m_runtime.layer<platform::DefaultsStore>();
                std::lock_guard lock(self->m_mutex);
                // The chunk's records are the oldest still kept (earlier
                // chunks went before it, the bound takes the oldest first).
                const std::int64_t last = upload->chunkLastIds[index];
                auto& unpublished = self->m_unpublished;
                while (!unpublished.empty() && unpublished.front().id <= last) {
                    self->m_storedBytes -= unpublished.front().bytes;
                    unpublished.pop_front();
                }
                self->removeThroughLocked(last);
                if (self->m_table) {
                    due = true;
                } else {
                    self->storeRecordsLocked(*defaults);
                }
            }
            if (due) {
                self->m_writer->markDue();
            }
            self->publishChunk(upload, index + 1);
        });
}

void AnalyticsRecord::finishUpload(const std::shared_ptr<Upload>&) {
    m_awsAnalyticsService->disconnectIoTManager();
}

}  // namespace quellarion
