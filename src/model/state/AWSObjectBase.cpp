#include "model/state/AWSObjectBase.h"

#include <algorithm>

#include "model/state/CleaningModeObject.h"
#include "model/state/CleaningModesObject.h"
#include "model/state/ConnectionStatusObject.h"
#include "model/state/CoordinatesObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/DelaySettingsObject.h"
#include "model/state/FBIObject.h"
#include "model/state/FWVersionObject.h"
#include "model/state/FeatureEnObject.h"
#include "model/state/InWatModel.h"
#include "model/state/LaserObject.h"
#include "model/state/LedObject.h"
#include "model/state/LocationFileStateObject.h"
#include "model/state/MapStateObject.h"
#include "model/state/NavModeObject.h"
#include "model/state/NextCycleInfoObject.h"
#include "model/state/OnlineLocationEnabledObject.h"
#include "model/state/PWSErrorObject.h"
#include "model/state/RobotErrorObject.h"
#include "model/state/SystemData.h"
#include "model/state/SystemStateObject.h"
#include "model/state/TempAndIOWaterObject.h"
#include "model/state/UTCObject.h"
#include "model/state/WeeklySettingsObject.h"
#include "model/state/WifiObject.h"
#include "platform/Runtime.h"

namespace quellarion {

// ---------------------------------------------------------------- AWSObjectBase

std::shared_ptr<AWSObjectBase> AWSObjectBase::fromDictionary(const ValueMap& dictionary) {
    return build<AWSObjectBase>(dictionary);
}

std::shared_ptr<AWSObjectBase> AWSObjectBase::fromArray(const ValueList& array) {
    return build<AWSObjectBase>(array);
}

void AWSObjectBase::readDictionary(const ValueMap&) {}

void AWSObjectBase::readArray(const ValueList&) {}

// ---------------------------------------------------------------- readers

namespace detail {

namespace {

const Value* present(const ValueMap& dictionary, std::string_view key) {
    const Value* value = dictionary.find(key);
    if (value == nullptr || value->isNull()) {
        return nullptr;
    }
    return value;
}

}  // namespace

std::optional<NumberValue> readNumber(const ValueMap& dictionary, std::string_view key) {
    if (const Value* value = present(dictionary, key)) {
        return NumberValue::from(*value);
    }
    return std::nullopt;
}

std::optional<std::int64_t> readInteger(const ValueMap& dictionary, std::string_view key) {
    if (auto number = readNumber(dictionary, key)) {
        return number->exactInteger();
    }
    return std::nullopt;
}

std::optional<std::string> readText(const ValueMap& dictionary, std::string_view key) {
    if (const Value* value = present(dictionary, key); value && value->text()) {
        return *value->text();
    }
    return std::nullopt;
}

std::optional<bool> readBoolean(const ValueMap& dictionary, std::string_view key) {
    auto number = readNumber(dictionary, key);
    if (!number) {
        return std::nullopt;
    }
    if (auto b = number->value().boolValue()) {
        return *b;
    }
    auto exact = number->exactInteger();
    if (exact && (*exact == 0 || *exact == 1)) {
        return *exact == 1;
    }
    return std::nullopt;
}

const ValueMap* readDictionary(const ValueMap& dictionary, std::string_view key) {
    if (const Value* value = present(dictionary, key)) {
        return value->map();
    }
    return nullptr;
}

const ValueList* readList(const ValueMap& dictionary, std::string_view key) {
    if (const Value* value = present(dictionary, key)) {
        return value->list();
    }
    return nullptr;
}

const Value* argument(const std::optional<ValueList>& list, std::size_t index) {
    if (!list || index >= list->size()) {
        return nullptr;
    }
    return &(*list)[index];
}

}  // namespace detail

// ---------------------------------------------------------------- AWSObjectRegistry

namespace {

// The one shadow-key table: every key the robot uses, in the cloud link's
// order, with the class it builds. An empty maker is a key whose class lives
// in the cloud link, which sets it with setMaker().
struct KeyRow {
    AWSTopicTable table;
    std::string_view key;
    AWSObjectMaker maker;
};

const std::vector<KeyRow>& keyTable() {
    using T = AWSTopicTable;
    static const std::vector<KeyRow> rows{
        {T::staticTopic, "systemState", AWSObjectMaker::of<SystemStateObject>()},
        {T::staticTopic, "isConnected", AWSObjectMaker::of<ConnectionStatusObject>()},
        {T::staticTopic, "filterBagIndication", AWSObjectMaker::of<FBIObject>()},
        {T::staticTopic, "nextCycleInfo", AWSObjectMaker::of<NextCycleInfoObject>()},
        {T::staticTopic, "robotError", AWSObjectMaker::of<RobotErrorObject>()},
        {T::staticTopic, "pwsError", AWSObjectMaker::of<PWSErrorObject>()},
        {T::staticTopic, "navMode", AWSObjectMaker::of<NavModeObject>()},
        {T::staticTopic, "cycleInfo", AWSObjectMaker::of<CycleTimeObject>()},
        {T::staticTopic, "cleaningMode", AWSObjectMaker::of<CleaningModeObject>()},
        {T::staticTopic, "cleaningModes", AWSObjectMaker::of<CleaningModesObject>()},
        {T::staticTopic, "laser", AWSObjectMaker::of<LaserObject>()},
        {T::staticTopic, "led", AWSObjectMaker::of<LedObject>()},
        {T::staticTopic, "cameraLedSettings", {}},
        {T::staticTopic, "weeklySettings", AWSObjectMaker::of<WeeklySettingsObject>()},
        {T::staticTopic, "delay", AWSObjectMaker::of<DelaySettingsObject>()},
        {T::staticTopic, "versions", AWSObjectMaker::of<FWVersionObject>()},
        {T::staticTopic, "featureEn", AWSObjectMaker::of<FeatureEnObject>()},
        {T::staticTopic, "mapState", AWSObjectMaker::of<MapStateObject>()},
        {T::staticTopic, "locFileState", AWSObjectMaker::of<LocationFileStateObject>()},
        {T::staticTopic, "locationEnable", AWSObjectMaker::of<OnlineLocationEnabledObject>()},
        {T::staticTopic, "wifi", AWSObjectMaker::of<WifiObject>()},
        {T::staticTopic, "dynamicTopics", {}},
        {T::staticTopic, "UTC", AWSObjectMaker::of<UTCObject>()},
        {T::staticTopic, "inwat", AWSObjectMaker::of<InWatModel>()},
        {T::staticTopic, "debug", {}},
        // The dynamic-topic descriptions that carry an incoming object.
        {T::dynamicTopic, "allCoordinates", AWSObjectMaker::of<CoordinatesObject>()},
        {T::dynamicTopic, "systemData", AWSObjectMaker::of<SystemData>()},
        {T::dynamicTopic, "temperature", AWSObjectMaker::of<TempAndIOWaterObject>()},
    };
    return rows;
}

}  // namespace

AWSObjectRegistry::AWSObjectRegistry() {
    for (const auto& row : keyTable()) {
        auto& list = row.table == AWSTopicTable::staticTopic ? m_static : m_dynamic;
        list.push_back({std::string(row.key), row.maker});
    }
}

std::shared_ptr<AWSObjectRegistry> AWSObjectRegistry::shared() {
    return platform::Runtime::current().singleton<AWSObjectRegistry>();
}

const std::vector<AWSObjectRegistry::Entry>& AWSObjectRegistry::entries(AWSTopicTable table) const {
    return table == AWSTopicTable::staticTopic ? m_static : m_dynamic;
}

const AWSObjectMaker* AWSObjectRegistry::find(AWSTopicTable table, std::string_view key) const {
    const auto& list = entries(table);
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.key == key; });
    if (it == list.end() || !it->maker) {
        return nullptr;
    }
    return &it->maker;
}

bool AWSObjectRegistry::setMaker(AWSTopicTable table, std::string_view key, AWSObjectMaker maker) {
    auto& list = table == AWSTopicTable::staticTopic ? m_static : m_dynamic;
    auto it = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.key == key; });
    if (it == list.end()) {
        return false;
    }
    it->maker = maker;
    return true;
}

std::shared_ptr<AWSObjectBase> AWSObjectRegistry::makeObject(AWSTopicTable table,
                                                             std::string_view key,
                                                             const Value& section) const {
    const AWSObjectMaker* maker = find(table, key);
    if (maker == nullptr) {
        return nullptr;
    }
    std::shared_ptr<AWSObjectBase> object;
    if (const ValueMap* dictionary = section.map()) {
        object = maker->fromDictionary(*dictionary);
    } else if (const ValueList* list = section.list()) {
        object = maker->fromArray(*list);
    }
    if (object) {
        object->updateModel();
    }
    return object;
}

}  // namespace quellarion
