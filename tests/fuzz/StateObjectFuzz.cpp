// Arbitrary bytes as a shadow section: every registered state object is built
// from the parsed value (as a dictionary, as a list, and through the registry
// for each member of a top-level object), then decoded and written back.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/vocabulary/JsonValue.h"
#include "model/link/CloudLinkState.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/DelaySettingsObject.h"
#include "model/state/LaserEnable.h"
#include "model/state/Time.h"
#include "model/state/WeekDayObject.h"
#include "model/state/WeeklySettingsObject.h"
#include "model/state/WeeklyTimer.h"
#include "support/ScopedRuntime.h"

namespace {

using quellarion::AWSObjectBase;
using quellarion::AWSObjectRegistry;
using quellarion::AWSTopicTable;
using quellarion::Value;
using quellarion::ValueList;
using quellarion::ValueMap;

void exercise(const std::shared_ptr<AWSObjectBase>& object) {
    if (!object) {
        return;
    }
    object->updateModel();
    (void)Value(object->toDict()).json();
}

template <class T>
void nested(const Value& value) {
    if (const ValueMap* map = value.map()) {
        exercise(T::fromDictionary(*map));
    }
    if (const ValueList* list = value.list()) {
        exercise(T::fromArray(*list));
    }
}

quellarion::testing::ScopedRuntime* g_runtime = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_runtime = new quellarion::testing::ScopedRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed =
        quellarion::parseJsonValue(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) {
        return 0;
    }
    const Value& value = *parsed;
    auto registry = AWSObjectRegistry::shared();
    // Half of the inputs see a cached weekly model to complete partial sections from.
    auto store = quellarion::CloudLinkState::current();
    store->setTempWeeklyModel(nullptr);
    if (size % 2 == 1) {
        if (const ValueMap* map = value.map()) {
            auto cached = quellarion::WeeklySettingsObject::fromDictionary(*map);
            cached->updateModel();
            store->setTempWeeklyModel(cached->weeklyData);
            // The decoded models back into outgoing sections.
            exercise(quellarion::WeeklySettingsObject::toObject(cached->weeklyData));
            exercise(quellarion::WeeklySettingsObject::toRepeatObject(cached->weeklyData));
            auto delay = quellarion::DelaySettingsObject::fromDictionary(*map);
            delay->updateModel();
            exercise(quellarion::DelaySettingsObject::toObject(delay->delayModel));
        }
    }

    for (auto table : {AWSTopicTable::staticTopic, AWSTopicTable::dynamicTopic}) {
        for (const auto& entry : registry->entries(table)) {
            if (!entry.maker) {
                continue;
            }
            if (const ValueMap* map = value.map()) {
                exercise(entry.maker.fromDictionary(*map));
            }
            if (const ValueList* list = value.list()) {
                exercise(entry.maker.fromArray(*list));
            }
        }
        // A whole reported state: each member under its own key.
        if (const ValueMap* map = value.map()) {
            for (const auto& [key, section] : *map) {
                exercise(registry->makeObject(table, key, section));
            }
        }
    }
    nested<quellarion::WeekDayObject>(value);
    nested<quellarion::LaserEnable>(value);
    nested<quellarion::Time>(value);
    nested<quellarion::WeeklyTimer>(value);
    return 0;
}
