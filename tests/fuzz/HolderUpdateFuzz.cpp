// Arbitrary bytes as a reported shadow state: every section the registry knows
// is built and handed to one set of state holders the way the cloud link does,
// then the holders are merged, compared and written out as host dictionaries,
// with the robot's features read from the same document.

#include <any>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/HexConversions.h"
#include "foundation/vocabulary/JsonValue.h"
#include "model/features/RobotFeatures.h"
#include "model/holders/HistoryDataFromRobot.h"
#include "model/holders/InternalPWSParamsData.h"
#include "model/holders/InternalRobotParamsData.h"
#include "model/holders/SystemDataFromPWS.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/CleaningModesObject.h"
#include "model/state/CoordinatesObject.h"
#include "model/state/CycleTimeObject.h"
#include "model/state/FBIObject.h"
#include "model/state/NavModeObject.h"
#include "model/state/NextCycleInfoObject.h"
#include "model/state/SystemData.h"
#include "model/state/SystemStateObject.h"
#include "model/state/TempAndIOWaterObject.h"
#include "model/time/RobotTimeZoneStore.h"
#include "support/ScopedRuntime.h"

namespace {

using namespace quellarion;

// One full set of holders, each newly built by its initialiser. The target fills one set from the
// input and keeps a second to merge and compare with it.
struct Holders {
    std::shared_ptr<SystemDataFromPWS> system = std::make_shared<SystemDataFromPWS>();
    std::shared_ptr<InternalPWSParamsData> pws = std::make_shared<InternalPWSParamsData>();
    std::shared_ptr<InternalRobotParamsData> robot = std::make_shared<InternalRobotParamsData>();
    std::shared_ptr<HistoryDataFromRobot> history = std::make_shared<HistoryDataFromRobot>();
};

// The live-state and parameter items of one section, as the cloud link passes them.
void applySection(Holders& h, const std::shared_ptr<AWSObjectBase>& object) {
    // The casts are tried in order and the first match takes the object. A null object fails every
    // cast, so it leaves the holders as they were.
    if (auto state = std::dynamic_pointer_cast<SystemStateObject>(object)) {
        auto robotState = state->robotState ? robotStateFromRawValue(*state->robotState)
                                            : std::optional<RobotState>();
        // A missing or unrecognised raw value is still handed on, as unknown, so it does not leave
        // the earlier state standing. The station's state below follows the same rule.
        h.system->updateWithObject(robotState.value_or(RobotState::unknown));
        auto pwsState =
            state->pwsState ? pwsStateFromRawValue(*state->pwsState) : std::optional<PwsState>();
        h.system->updateWithObject(pwsState.value_or(PwsState::unknown));
        const bool busy = state->isBusy && state->isBusy->boolValue();
        // The flag travels as text, and an absent isBusy counts as not busy: it sends "NisBusy"
        // rather than nothing.
        h.system->updateWithObject(std::string(busy ? "isBusy" : "NisBusy"));
        if (state->rTurnOnCount) {
            // The held count only rises here: with 12 held, a report of 12 or 5 is ignored, while
            // 13 is stored and flagged as an update.
            if (auto count = state->rTurnOnCount->truncatedInteger();
                count && *count > h.robot->robotTurnOnCount) {
                h.robot->robotTurnOnCount = *count;
                h.robot->didUpdateTurnOnCount = true;
            }
        }
        if (state->timeZone) {
            // The zone goes to a static store, not to the holders, so it would outlast this input
            // if the target did not clear it.
            if (auto zone = state->timeZone->exactInteger()) {
                RobotTimeZoneStore::store(*zone);
            }
        }
    } else if (auto fbi = std::dynamic_pointer_cast<FBIObject>(object)) {
        if (fbi->currentFilterState) {
            h.system->updateWithObject(*fbi->currentFilterState);
        }
    } else if (auto nav = std::dynamic_pointer_cast<NavModeObject>(object)) {
        if (nav->isSmart) {
            h.system->updateWithObject(nav->isSmart->boolValue());
        }
    } else if (auto modes = std::dynamic_pointer_cast<CleaningModesObject>(object)) {
        h.system->updateWithObject(modes->toModel());
    } else if (auto mode = std::dynamic_pointer_cast<CleaningModeObject>(object)) {
        if (mode->currentCleaningMode) {
            h.system->updateWithObject(*mode->currentCleaningMode);
        }
    } else if (auto cycle = std::dynamic_pointer_cast<CycleTimeObject>(object)) {
        if (cycle->currentCycleInfoModel) {
            h.system->updateWithObject(*cycle->currentCycleInfoModel);
        }
        if (cycle->cleaningModeInfoModel) {
            h.system->updateWithObject(*cycle->cleaningModeInfoModel);
        }
    } else if (auto next = std::dynamic_pointer_cast<NextCycleInfoObject>(object)) {
        if (next->nextCycleInfoModel) {
            h.system->updateWithObject(*next->nextCycleInfoModel);
        }
    } else if (auto temp = std::dynamic_pointer_cast<TempAndIOWaterObject>(object)) {
        (void)Value(temp->toDict(true, true)).json();
    } else if (auto data = std::dynamic_pointer_cast<SystemData>(object)) {
        // Only the first content entry is kept; an absent or empty list leaves the earlier
        // systemData in place.
        if (data->content && !data->content->empty()) {
            h.history->systemData = data->content->front();
        }
        // Unlike the count in the system state section, this one goes to the history holder and
        // replaces the held number even when it is lower.
        if (data->rTurnOnCount) {
            h.history->numberOfPendingData = *data->rTurnOnCount;
        }
    }
}

// Writes each holder out as JSON and drops the text: the point is that the calls complete for
// whatever state the input produced. `features` may be null, and the target calls it that way
// once.
void write(const Holders& h, const std::shared_ptr<RobotFeatures>& features) {
    (void)Value(h.system->toDict(features)).json();
    (void)Value(h.pws->toDict(features)).json();
    (void)Value(h.robot->toDict(features)).json();
    (void)Value(h.history->toDict()).json();
    // Starting at -1 makes the getter meet a negative selector cast to the enum as well.
    for (int selector = -1; selector <= 9; ++selector) {
        (void)h.system->getParamsByType(static_cast<SystemDataParams>(selector));
    }
}

// Made once and never deleted, so the same runtime serves every input of the process.
testing::ScopedRuntime* g_runtime = nullptr;

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_runtime = new testing::ScopedRuntime();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = parseJsonValue(std::string_view(reinterpret_cast<const char*>(data), size));
    // Text that does not parse, or whose top level is not an object, ends the run before the zone
    // store or a holder is touched.
    if (!parsed) {
        return 0;
    }
    const Value& value = *parsed;
    const ValueMap* document = value.map();
    if (document == nullptr) {
        return 0;
    }
    // The store is shared between runs. Without this, a zone from an earlier input would carry
    // over and a crash might not repeat from its own input alone.
    RobotTimeZoneStore::clear();
    auto registry = AWSObjectRegistry::shared();

    Holders cloud;
    // The feature byte of the document's first byte, as the quick-mode source.
    if (size > 0) {
        // For a document that opens directly with "{" this byte is 0x7B; only something ahead of
        // the brace, such as a space (0x20), changes the quick-mode source.
        cloud.pws->createModel(bits(data[0]));
    }
    for (const auto& [key, section] : *document) {
        // Each section is tried in both tables, so one key may update the holders twice, the
        // static reading first.
        for (auto table : {AWSTopicTable::staticTopic, AWSTopicTable::dynamicTopic}) {
            applySection(cloud, registry->makeObject(table, key, section));
        }
        // The same section read as a Bluetooth item of every kind it can be.
        if (const std::string* text = section.text()) {
            // Text is tried first, then integer, then boolean, and the first kind that fits is the
            // one passed on. Other kinds, such as nested objects, skip this step.
            cloud.system->setDataFromPWS(*text);
        } else if (auto integer = section.integerValue()) {
            cloud.system->setDataFromPWS(*integer);
        } else if (auto flag = section.boolValue()) {
            cloud.system->setDataFromPWS(*flag);
        }
    }

    // The robot's features: a "robotFeatures" member, else the document itself
    // read as a feature tree (its "isSmart" and "features" members).
    std::shared_ptr<RobotFeatures> features;
    // A "robotFeatures" member that is not an object counts as missing, and the whole document is
    // read instead.
    if (const Value* tree = document->find("robotFeatures"); tree && tree->map()) {
        features = std::make_shared<RobotFeatures>(*tree->map(), "SN");
    } else {
        features = std::make_shared<RobotFeatures>(*document, "SN");
    }

    Holders fresh;
    // `fresh` takes over the state of `cloud` first, so the merge back meets a holder that was
    // just given the same data. The other holders of `fresh` are still as built, so the
    // comparisons below set loaded holders against default ones.
    fresh.system->updateWithSystemObject(*cloud.system);
    (void)cloud.system->updateWithSystemObject(*fresh.system);
    (void)cloud.pws->checkAnyDataChange(*fresh.pws);
    (void)cloud.robot->checkAnyDataChange(*fresh.robot);
    (void)cloud.pws->filterQuickModesByRobotFeatures(features);
    (void)cloud.system->getFilterStateDescription(features);
    // The loaded set is written with and without features, since the writers accept both; `fresh`
    // then shows what the merge carried over.
    write(cloud, features);
    write(cloud, nullptr);
    write(fresh, features);
    return 0;
}
