#include "model/state/AWSObjectBase.h"

#include <algorithm>

#include "model/state/CleaningAndCycleObjects.h"
#include "model/state/ConnectionStatusObject.h"
#include "model/state/CoordinatesObject.h"
#include "model/state/DelaySettingsObject.h"
#include "model/state/FBIObject.h"
#include "model/state/InWatModel.h"
#include "model/state/LaserObject.h"
#include "model/state/LedObject.h"
#include "model/state/LocationFileStateObject.h"
#include "model/state/MapStateObject.h"
#include "model/state/ModelObjectMakers.h"
#include "model/state/NavModeObject.h"
#include "model/state/OnlineLocationEnabledObject.h"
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

// The shadow keys in the cloud link's order.
constexpr std::string_view kStaticTopicKeys[] = {
    "systemState",
    "isConnected",
    "filterBagIndication",
    "nextCycleInfo",
    "robotError",
    "pwsError",
    "navMode",
    "cycleInfo",
    "cleaningMode",
    "cleaningModes",
    "laser",
    "led",
    "cameraLedSettings",
    "weeklySettings",
    "delay",
    "versions",
    "featureEn",
    "mapState",
    "locFileState",
    "locationEnable",
    "wifi",
    "dynamicTopics",
    "UTC",
    "inwat",
    "debug",
};

// The dynamic-topic descriptions that carry an incoming object.
constexpr std::string_view kDynamicTopicKeys[] = {"allCoordinates", "systemData", "temperature"};

}  // namespace

AWSObjectRegistry::AWSObjectRegistry() {
    for (auto key : kStaticTopicKeys) {
        m_static.push_back({std::string(key), {}});
    }
    for (auto key : kDynamicTopicKeys) {
        m_dynamic.push_back({std::string(key), {}});
    }

    // Classes of the robot model, by key.
    registerCleaningAndCycleObjects(*this);
    registerErrorVersionAndFeatureMakers(*this);
    setMaker(AWSTopicTable::staticTopic, "isConnected",
             AWSObjectMaker::of<ConnectionStatusObject>());
    setMaker(AWSTopicTable::staticTopic, "filterBagIndication", AWSObjectMaker::of<FBIObject>());
    setMaker(AWSTopicTable::staticTopic, "navMode", AWSObjectMaker::of<NavModeObject>());
    setMaker(AWSTopicTable::staticTopic, "laser", AWSObjectMaker::of<LaserObject>());
    setMaker(AWSTopicTable::staticTopic, "led", AWSObjectMaker::of<LedObject>());
    setMaker(AWSTopicTable::staticTopic, "weeklySettings",
             AWSObjectMaker::of<WeeklySettingsObject>());
    setMaker(AWSTopicTable::staticTopic, "delay", AWSObjectMaker::of<DelaySettingsObject>());
    setMaker(AWSTopicTable::staticTopic, "mapState", AWSObjectMaker::of<MapStateObject>());
    setMaker(AWSTopicTable::staticTopic, "locFileState",
             AWSObjectMaker::of<LocationFileStateObject>());
    setMaker(AWSTopicTable::staticTopic, "locationEnable",
             AWSObjectMaker::of<OnlineLocationEnabledObject>());
    setMaker(AWSTopicTable::staticTopic, "wifi", AWSObjectMaker::of<WifiObject>());
    setMaker(AWSTopicTable::staticTopic, "UTC", AWSObjectMaker::of<UTCObject>());
    setMaker(AWSTopicTable::staticTopic, "inwat", AWSObjectMaker::of<InWatModel>());

    // The live-state section and the dynamic-topic messages.
    setMaker(AWSTopicTable::staticTopic, "systemState", AWSObjectMaker::of<SystemStateObject>());
    setMaker(AWSTopicTable::dynamicTopic, "allCoordinates",
             AWSObjectMaker::of<CoordinatesObject>());
    setMaker(AWSTopicTable::dynamicTopic, "systemData", AWSObjectMaker::of<SystemData>());
    setMaker(AWSTopicTable::dynamicTopic, "temperature",
             AWSObjectMaker::of<TempAndIOWaterObject>());

    // The cloud link registers its own classes with setMaker(), being the higher layer:
    // "cameraLedSettings", "dynamicTopics", "debug".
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
