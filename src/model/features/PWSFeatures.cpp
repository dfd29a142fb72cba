/*
 * Holds the capabilities of one robot's power supply and keeps them in a cache with room for a
 * single robot. Constructing from a list writes the cache, so building an object for a second
 * robot replaces the first one's entry. getFeaturesFromLocal reads it back through the dictionary
 * constructor, which does not write.
 */
#include "model/features/PWSFeatures.h"

#include <algorithm>
#include <utility>

#include "platform/DefaultsStore.h"
#include "platform/Runtime.h"

namespace quellarion {

PWSFeatures::PWSFeatures(PWSFeatureSupportList list, std::string sn)
    : features(std::move(list)), robotSN(std::move(sn)) {
    // Runs after both members are set, because toDict reads them. An empty list is stored without
    // "features" and so reads back as absent, not as empty.
    platform::Runtime::current().defaults().set(kDefaultsKey, Value(toDict()));
}

PWSFeatures::PWSFeatures(const ValueMap& dict, std::string sn) : robotSN(std::move(sn)) {
    const Value* list = dict.find("features");
    if (list == nullptr || list->list() == nullptr || list->list()->empty()) {
        return;
    }
    // One item that is not a dictionary rejects the whole list and leaves features absent. The
    // check also makes the dereference of item.map() in the loop below valid.
    const bool allDictionaries =
        std::all_of(list->list()->begin(), list->list()->end(),
                    [](const Value& item) { return item.map() != nullptr; });
    if (!allDictionaries) {
        return;
    }
    PWSFeatureSupportList read;
    for (const Value& item : *list->list()) {
        read.push_back(std::make_shared<PWSFeatureSupportModel>(*item.map()));
    }
    features = std::move(read);
}

std::shared_ptr<PWSFeatures> PWSFeatures::getFeaturesFromLocal(
    const std::optional<std::string>& sn) {
    if (!sn) {
        return nullptr;
    }
    auto& store = platform::Runtime::current().defaults();
    const auto stored = store.map(kDefaultsKey);
    if (!stored) {
        return nullptr;
    }
    const Value* storedSN = stored->find("robotSN");
    if (storedSN != nullptr && storedSN->text() != nullptr && *storedSN->text() == *sn) {
        return std::make_shared<PWSFeatures>(*stored, *sn);
    }
    // Reached also when the stored "robotSN" is missing or not a text, so an entry without a
    // usable owner is dropped too.
    store.remove(kDefaultsKey);
    return nullptr;
}

ValueMap PWSFeatures::toDict() const {
    ValueMap dict;
    dict.set("robotSN", robotSN ? Value(*robotSN) : Value());
    if (features && !features->empty()) {
        ValueList list;
        for (const auto& entry : *features) {
            // Null entries are skipped, so the written list can be shorter than features.
            if (entry) {
                list.emplace_back(entry->toDict());
            }
        }
        dict.set("features", Value(std::move(list)));
    }
    return dict;
}

bool PWSFeatures::operator==(const PWSFeatures& other) const {
    if (robotSN != other.robotSN || features.has_value() != other.features.has_value()) {
        return false;
    }
    // Past the check above, both lists are present or both absent, so testing one is enough before
    // dereferencing both.
    return !features || sameSupportList(*features, *other.features);
}

}  // namespace quellarion
