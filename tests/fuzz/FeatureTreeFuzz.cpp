// Arbitrary bytes as a features answer of the server: the JSON text becomes a
// robot's feature tree, a PWS capability cache and the quick-mode, error and
// version sections. Every query runs, and the cache form must read back to
// the same cache form.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/features/FeatureType.h"
#include "model/features/PWSFeatures.h"
#include "model/features/RobotFeatures.h"
#include "model/features/SubFeatureType.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/FeatureEnObject.h"
#include "platform/DefaultsStore.h"
#include "support/ScopedRuntime.h"

namespace {

using namespace quellarion;

// Decodes the input into a value and, when it is a map, reads that one map in several roles: a
// feature tree, a set of PWS features, a single feature, named state sections and feature bits.
// The tree and the PWS features also pass through the defaults store and must come back equal, or
// the run aborts. The runtime and the registry are created once and serve all inputs. Input that
// does not decode, or is not a map, ends without building anything.
constexpr FeatureType kFeatureTypes[] = {
    FeatureType::welcome,
    FeatureType::cleaning_mode,
    FeatureType::weekly,
    FeatureType::cycle_time,
    FeatureType::delay,
    FeatureType::pool_config,
    FeatureType::support,
    FeatureType::messages,
    FeatureType::manual_drive,
    FeatureType::settings,
    FeatureType::visualization_effects,
    FeatureType::history,
    FeatureType::filter_bag_indictation,
    FeatureType::pws_features,
    FeatureType::spot_clean,
    FeatureType::set_multiple_arias,
    FeatureType::chat_bot,
    FeatureType::store,
    FeatureType::pws_quick_modes_definition_via_the_App,
    FeatureType::pickup,
    FeatureType::temperature,
    FeatureType::in_out_water,
};

void exerciseTree(const ValueMap& dict) {
    RobotFeatures features(dict, "SN");
    // Asks for every listed type, including those the dictionary lacks, so the lookups also run
    // with nothing to find.
    for (FeatureType type : kFeatureTypes) {
        (void)features.getFeature(type);
        if (auto subs = features.getSubFeatures(type)) {
            for (const auto& sub : *subs) {
                // A sub-feature may have no type, and the optional must hold one before it is
                // dereferenced for the lookup.
                if (sub->subFeatureType) {
                    (void)features.getSubFeature(type, *sub->subFeatureType);
                }
            }
        }
    }
    (void)features.getCleaningModesArray();
    const ValueMap cache = features.toDict();
    (void)Value(cache).json();
    (void)Value(features.toHostAppDict()).json();

    // Through the defaults store and back: the same cache form, and the same tree.
    auto& defaults = platform::Runtime::current().defaults();
    // Stored under the key that getFeaturesFromLocal reads for the same "SN". A missing result
    // counts as a failure, just like a different one.
    defaults.set(RobotFeatures::kDefaultsKey, Value(cache));
    auto read = RobotFeatures::getFeaturesFromLocal("SN");
    if (!read || read->toDict() != cache) {
        std::abort();
    }
    (void)(*read == features);
    // The store lives as long as the runtime, so without this the next input would start with this
    // tree in place.
    defaults.remove(RobotFeatures::kDefaultsKey);
}

// Builds the object from the dictionary, then again from its own features, and expects both to be
// equal. Nothing is written to the store by hand here, so the final read relies on building these
// objects having saved them.
void exercisePwsFeatures(const ValueMap& dict) {
    PWSFeatures cached(dict, "SN");
    (void)Value(cached.toDict()).json();
    // A dictionary that yields no features has nothing to rebuild, so the round trip is skipped.
    if (cached.features) {
        PWSFeatures rewritten(*cached.features, "SN");
        if (!(rewritten == cached)) {
            std::abort();
        }
        auto read = PWSFeatures::getFeaturesFromLocal(std::string("SN"));
        if (!read || !(*read == cached)) {
            std::abort();
        }
    }
}

quellarion::testing::ScopedRuntime* g_runtime = nullptr;
AWSObjectRegistry* g_registry = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Has to come before any input, because exerciseTree reaches the defaults store through the
    // current runtime.
    g_runtime = new quellarion::testing::ScopedRuntime();
    g_registry = new AWSObjectRegistry();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto value =
        platform::decodeStoredValue(std::string(reinterpret_cast<const char*>(data), size));
    if (!value) {
        return 0;
    }
    if (const ValueMap* dict = value->map()) {
        exerciseTree(*dict);
        exercisePwsFeatures(*dict);
        // The same text as a single feature, top-level and as a sub-feature.
        (void)Feature(*dict, std::nullopt).toHostAppDict();
        (void)Feature(*dict, std::string("14")).toDict();
        // Tries each key of the map as a section of the static topic. The registry may return no
        // object, hence the test.
        for (const auto& [key, section] : *dict) {
            if (auto object = g_registry->makeObject(AWSTopicTable::staticTopic, key, section)) {
                (void)Value(object->toDict()).json();
            }
        }
        auto featureEn = FeatureEnObject::fromDictionary(*dict);
        featureEn->updateModel();
        // Checked after updateModel(): any dictionary, even an empty one, must end with exactly
        // eight bits.
        if (!featureEn->bits || featureEn->bits->size() != 8) {
            std::abort();
        }
    }
    return 0;
}
