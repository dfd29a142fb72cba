#include "cloud/analytics/AnalyticsRecord.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "cloud/analytics/AWSAnalyticsService.h"
#include "foundation/AppConfiguration.h"
#include "foundation/SDKLogger.h"
#include "foundation/vocabulary/JsonValue.h"
#include "platform/DefaultsStore.h"
#include "platform/Runtime.h"
#include "platform/Timer.h"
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

}  // namespace

struct AnalyticsRecord::Upload {
    std::vector<std::vector<std::uint64_t>> chunkIds;
    std::vector<std::string> chunkTexts;
};

AnalyticsRecord::AnalyticsRecord(platform::Runtime& rt,
                                 std::shared_ptr<AWSAnalyticsService> service, Options options)
    : m_runtime(rt), m_awsAnalyticsService(std::move(service)), m_options(options) {}

AnalyticsRecord::AnalyticsRecord(platform::Runtime& rt,
                                 std::shared_ptr<AWSAnalyticsService> service)
    : AnalyticsRecord(rt, std::move(service), Options{}) {}

AnalyticsRecord::~AnalyticsRecord() = default;

void AnalyticsRecord::saveToLocal(const std::string& eventName, ValueMap parameters) {
    auto text = listedText(parameters);
    if (!text) {
        // One unwritable record must not keep the others from being stored.
        KIT_LOG("Analytics record of " + eventName + " is not JSON; not kept");
        return;
    }
    // Read before taking the lock: the configuration has its own.
    const bool configured = app::didConfigureApp();
    // Taken before the lock too: the runtime guards its layers with its own.
    const auto defaults = m_runtime.layer<platform::DefaultsStore>();
    bool startUpload = false;
    bool logTrim = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_opened) {
            openLocked(*defaults);
        }
        m_records.push_back({m_nextId++, std::move(parameters), std::move(*text)});
        logTrim = trimLocked();
        storeRecordsLocked(*defaults);
        if (configured && !m_uploadStarted) {
            m_uploadStarted = true;
            startUpload = !m_unpublished.empty();
        }
    }
    // Logged outside the lock: a host's log delegate may record events itself.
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

void AnalyticsRecord::openLocked(platform::DefaultsStore& defaults) {
    m_opened = true;
    const auto bytes = defaults.data(kDefaultsKey);
    if (!bytes) {
        return;
    }
    const auto value = parseJsonValue(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!value || !value->isMap()) {
        return;
    }
    const Value* data = value->map()->find("data");
    if (!data || !data->isList()) {
        return;
    }
    // Every record that reads as one is kept; anything else in the list is not
    // a record.
    for (const auto& item : *data->list()) {
        if (const ValueMap* record = item.map()) {
            if (auto text = listedText(*record)) {
                m_unpublished.push_back({m_nextId++, *record, std::move(*text)});
            }
        }
    }
}

bool AnalyticsRecord::trimLocked() {
    std::size_t total = kWrapperBytes;
    for (const auto& kept : m_unpublished) {
        total += kept.text.size() + 2;
    }
    for (const auto& kept : m_records) {
        total += kept.text.size() + 2;
    }
    bool dropped = false;
    // The oldest go first: earlier runs', then this run's; the newest record stays.
    while (total > m_options.maxStoredBytes && m_unpublished.size() + m_records.size() > 1) {
        auto& from = m_unpublished.empty() ? m_records : m_unpublished;
        total -= from.front().text.size() + 2;
        from.erase(from.begin());
        dropped = true;
    }
    if (dropped && !m_trimLogged) {
        m_trimLogged = true;
        return true;
    }
    return false;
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
    std::vector<std::uint64_t> ids;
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
        upload->chunkIds.push_back(chunk);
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
            {
                const auto defaults = self->m_runtime.layer<platform::DefaultsStore>();
                std::lock_guard lock(self->m_mutex);
                const std::set<std::uint64_t> sent(upload->chunkIds[index].begin(),
                                                   upload->chunkIds[index].end());
                std::erase_if(self->m_unpublished,
                              [&](const Kept& kept) { return sent.count(kept.id) > 0; });
                self->storeRecordsLocked(*defaults);
            }
            self->publishChunk(upload, index + 1);
        });
}

void AnalyticsRecord::finishUpload(const std::shared_ptr<Upload>&) {
    m_awsAnalyticsService->disconnectIoTManager();
}

}  // namespace quellarion
