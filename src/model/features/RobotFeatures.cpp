/*
 * Builds the feature tree of one robot from a dictionary and answers lookups on it. The
 * constructor filters the top-level features by kind of robot, then drops an empty cleaning-mode
 * feature, then fills in missing weekly quick modes, so lookups start from a prepared tree.
 * getFeature is the base of the other lookups, which find a feature first and then look at its
 * sub-features. The pointers handed out are shared with the tree, so a change made through one of
 * them shows in later lookups and in the dictionaries.
 */
#include "model/features/RobotFeatures.h"

#include <algorithm>
#include <utility>

#include "model/session/SessionReader.h"
#include "platform/DefaultsStore.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

Value optionalText(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
}

}  // namespace

RobotFeatures::RobotFeatures(const ValueMap& dict, std::string sn) : robotSN(std::move(sn)) {
    // A missing or non-Boolean flag counts as not smart, so isSmart holds a value after
    // construction although the field is optional.
    const Value* smart = dict.find("isSmart");
    isSmart = smart ? smart->boolValue().value_or(false) : false;
    if (const Value* pn = dict.find("PACKAGE_PN"); pn && pn->text()) {
        PACKAGE_PN = *pn->text();
    }
    const Value* list = dict.find("features");
    if (list != nullptr && list->list() != nullptr && !list->list()->empty()) {
        // As in PWSFeatures, a single item that is not a dictionary leaves features absent rather
        // than partly filled.
        const bool allDictionaries =
            std::all_of(list->list()->begin(), list->list()->end(),
                        [](const Value& item) { return item.map() != nullptr; });
        if (allDictionaries) {
            // Depends on isSmart, which therefore has to be read before the list. For a smart
            // robot this is regular, so features marked smart or both stay; otherwise smart is the
            // mode that is dropped.
            const FeatureMode other = otherRobotMode();
            FeatureList kept;
            for (const Value& item : *list->list()) {
                auto feature = std::make_shared<Feature>(*item.map(), std::nullopt);
                if (!feature->featureType) {
                    continue;
                }
                if (feature->featureMode == other) {
                    continue;
                }
                kept.push_back(std::move(feature));
            }
            // If the filter rejects every item, features is an empty list, not absent.
            features = std::move(kept);
        }
    }
    // Both steps work on features and so must follow the assignment above.
    removeEmptyCleaningModeFeature();
    setQuickModesWeeklyIfNeeded();
}

FeatureMode RobotFeatures::otherRobotMode() const {
    return isSmart.value_or(false) ? FeatureMode::regular : FeatureMode::smart;
}

std::shared_ptr<RobotFeatures> RobotFeatures::getFeaturesFromLocal(const std::string& sn) {
    auto& store = platform::Runtime::current().defaults();
    const auto stored = store.map(kDefaultsKey);
    if (!stored) {
        return nullptr;
    }
    const Value* storedSN = stored->find("robotSN");
    if (storedSN != nullptr && storedSN->text() != nullptr && *storedSN->text() == sn) {
        // The cached form passes through the same constructor as a server answer, so filtering and
        // completion run again. Weekly sub-features that are already present are not added a
        // second time.
        return std::make_shared<RobotFeatures>(*stored, sn);
    }
    store.remove(kDefaultsKey);
    return nullptr;
}

std::shared_ptr<Feature> RobotFeatures::getFeature(FeatureType feature) const {
    if (!features) {
        return nullptr;
    }
    for (const auto& candidate : *features) {
        if (candidate && candidate->featureType == feature) {
            return candidate;
        }
    }
    return nullptr;
}

// Returns a copy of the list with shared elements: adding to the result does not change the tree,
// but editing an element does. nullopt covers both a missing feature and a feature without a list;
// an empty list is a separate result.
std::optional<FeatureList> RobotFeatures::getSubFeatures(FeatureType feature) const {
    if (auto found = getFeature(feature)) {
        return found->subFeatures;
    }
    return std::nullopt;
}

std::shared_ptr<Feature> RobotFeatures::getSubFeature(FeatureType feature,
                                                      SubFeatureType subFeature) const {
    auto found = getFeature(feature);
    if (!found || !found->subFeatures) {
        return nullptr;
    }
    for (const auto& sub : *found->subFeatures) {
        if (sub && sub->subFeatureType == subFeature) {
            return sub;
        }
    }
    return nullptr;
}

// Acts only on a list that is present but empty; a cleaning-mode feature without any list stays.
// getFeature and the search below both take the first match, so the erased feature is the one
// whose list was checked. One call removes at most one feature.
void RobotFeatures::removeEmptyCleaningModeFeature() {
    auto subs = getSubFeatures(FeatureType::cleaning_mode);
    if (!subs || !subs->empty() || !features) {
        return;
    }
    auto it = std::find_if(features->begin(), features->end(), [](const auto& f) {
        return f && f->featureType == FeatureType::cleaning_mode;
    });
    if (it != features->end()) {
        features->erase(it);
    }
}

std::optional<std::vector<CleaningModeModel>> RobotFeatures::getCleaningModesArray() {
    auto subs = getSubFeatures(FeatureType::cleaning_mode);
    if (!subs) {
        return std::nullopt;
    }
    // Asking for the modes can change the tree, which is why this method is not const. The first
    // call on an empty list returns an empty vector and removes the feature; the next returns
    // nullopt, unless a second cleaning-mode feature is in the list.
    if (subs->empty()) {
        removeEmptyCleaningModeFeature();
        return std::vector<CleaningModeModel>{};
    }
    const FeatureMode other = otherRobotMode();
    std::vector<CleaningModeModel> modes;
    for (const auto& sub : *subs) {
        // The constructor's loop tests the mode of top-level features only, so the mode of each
        // sub-feature is tested here.
        if (!sub || sub->featureMode == other || !sub->subFeatureType) {
            continue;
        }
        switch (*sub->subFeatureType) {
            case SubFeatureType::cleaning_mode_regular:
                modes.push_back(CleaningModeModel::regular);
                break;
            case SubFeatureType::cleaning_mode_allSurfaces:
                modes.push_back(CleaningModeModel::allSurfaces);
                break;
            case SubFeatureType::cleaning_mode_fast:
                modes.push_back(CleaningModeModel::short_);
                break;
            case SubFeatureType::cleaning_mode_cove:
                modes.push_back(CleaningModeModel::cove);
                break;
            case SubFeatureType::cleaning_mode_floorOnly:
                modes.push_back(CleaningModeModel::floorOnly);
                break;
            case SubFeatureType::cleaning_mode_waterLine:
                modes.push_back(CleaningModeModel::waterLine);
                break;
            case SubFeatureType::cleaning_mode_ultraClean:
                modes.push_back(CleaningModeModel::ultraClean);
                break;
            case SubFeatureType::cleaning_mode_spot:
                modes.push_back(CleaningModeModel::spot);
                break;
            case SubFeatureType::cleaning_mode_wallsOnly:
                modes.push_back(CleaningModeModel::wallOnly);
                break;
            case SubFeatureType::cleaning_mode_ticTac:
                modes.push_back(CleaningModeModel::ticTac);
                break;
            case SubFeatureType::cleaning_mode_custom:
                modes.push_back(CleaningModeModel::custom);
                break;
            // A recognised sub-feature of another family, for example smart_weekly, still
            // contributes a mode. Its value depends on the robot of the current session, not on
            // isSmart of this object.
            default:
                modes.push_back(SessionReader::current()->isSmartRobot()
                                    ? CleaningModeModel::allSurfaces
                                    : CleaningModeModel::regular);
                break;
        }
    }
    return modes;
}

// Works in two passes: it first records which of the three weekly sub-features exist, then walks a
// fixed rule table and appends the missing ones to the end of the PWS feature's list. If none of
// the three exists there is no source to copy, and nothing is added.
void RobotFeatures::setQuickModesWeeklyIfNeeded() {
    auto pws = getFeature(FeatureType::pws_features);
    if (!pws) {
        return;
    }
    struct Slot {
        SubFeatureType type;
        const char* id;
        const char* description;
        std::shared_ptr<Feature> found;  // as looked up before any completion
        bool added = false;
    };
    Slot slots[3] = {
        {SubFeatureType::pws_features_weekly_every_day, "142", "Weekly timer - every day", {}},
        {SubFeatureType::pws_features_weekly_every_2nd_day,
         "143",
         "Weekly timer - every 2nd day",
         {}},
        {SubFeatureType::pws_features_weekly_every_3rd_day,
         "144",
         "Weekly timer - every 3rd day",
         {}},
    };
    // The lookups finish before anything is added, so a completed copy cannot become the source of
    // another one.
    for (auto& slot : slots) {
        slot.found = getSubFeature(FeatureType::pws_features, slot.type);
    }
    // (source, target) in the order the rules are tried: every day first, then
    // every 2nd day, then every 3rd day as the source. A missing sub-feature is
    // added once, from the first source that is present.
    constexpr int kRules[6][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 1}, {2, 0}};
    // With only "143" present, the rules from slot 0 are skipped, {1, 0} adds "142", {1, 2} adds
    // "144", and the rules from slot 2 are skipped; the weekly entries then stand in the order
    // 143, 142, 144. With "142" and "144" present, {0, 1} adds "143" from "142", and {2, 1} is
    // skipped because added is set.
    for (const auto& rule : kRules) {
        Slot& source = slots[rule[0]];
        Slot& target = slots[rule[1]];
        if (!source.found || target.found || target.added || !pws->subFeatures) {
            continue;
        }
        // Works on a copy because id, type and description are overwritten next, while the source
        // has to keep its own.
        auto completed = source.found->copy();
        completed->id = target.id;
        completed->subFeatureType = target.type;
        completed->description = target.description;
        pws->subFeatures->push_back(std::move(completed));
        target.added = true;
    }
}

// The tree's dictionary, each feature rendered by featureDict.
template <class FeatureDict>
ValueMap RobotFeatures::dictWith(FeatureDict featureDict) const {
    ValueMap dict;
    dict.set("isSmart", isSmart ? Value(*isSmart) : Value());
    dict.set("PACKAGE_PN", optionalText(PACKAGE_PN));
    dict.set("robotSN", optionalText(robotSN));
    // An empty list is left out like an absent one, so after a trip through the cache it comes
    // back as absent.
    if (features && !features->empty()) {
        ValueList list;
        for (const auto& feature : *features) {
            list.emplace_back(featureDict(*feature));
        }
        dict.set("features", Value(std::move(list)));
    }
    return dict;
}

// The cache form and the host form share their outer keys and differ only in how each feature
// renders itself.
ValueMap RobotFeatures::toDict() const {
    return dictWith([](const Feature& feature) { return feature.toDict(); });
}

ValueMap RobotFeatures::toHostAppDict() const {
    return dictWith([](const Feature& feature) { return feature.toHostAppDict(); });
}

bool RobotFeatures::operator==(const RobotFeatures& other) const {
    return isSmart == other.isSmart && PACKAGE_PN == other.PACKAGE_PN &&
           sameFeatures(features, other.features) && robotSN == other.robotSN;
}

}  // namespace quellarion
