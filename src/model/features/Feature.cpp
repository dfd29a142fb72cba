/*
 * Builds a tree of features from a dictionary and writes it out again in a cache form and a host
 * form. The public reading constructor starts at depth 0 and the private one calls itself for each
 * sub-feature, one level deeper. Whether a parent id is given decides which of the two type fields
 * is derived from the id. Reading is lenient: missing or wrongly typed entries become defaults
 * instead of errors.
 */
#include "model/features/Feature.h"

#include <utility>

namespace quellarion {

namespace {

const Value* entry(const ValueMap& dict, std::string_view key) {
    return dict.find(key);
}

// A missing key and a value that is not text give the same empty string, so fields read this way
// are never absent.
std::string textOrEmpty(const ValueMap& dict, std::string_view key) {
    const Value* value = entry(dict, key);
    if (value != nullptr && value->text() != nullptr) {
        return *value->text();
    }
    return {};
}

// Spaces and tabs off both ends; line breaks stay.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    // For " a b ", first is 1 and last is 3, so three characters, "a b", are kept.
    return text.substr(first, last - first + 1);
}

// A list whose every entry is a text; anything else gives absent.
std::optional<std::vector<std::string>> textList(const ValueMap& dict, std::string_view key) {
    const Value* value = entry(dict, key);
    if (value == nullptr || value->list() == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> out;
    out.reserve(value->list()->size());
    for (const Value& item : *value->list()) {
        if (item.text() == nullptr) {
            return std::nullopt;
        }
        // Only entries of such a list are trimmed; id, description and the other texts keep their
        // blanks.
        out.push_back(trimmed(*item.text()));
    }
    return out;
}

Value optionalText(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value();
}

Value textListValue(const std::vector<std::string>& texts) {
    ValueList out;
    out.reserve(texts.size());
    for (const auto& text : texts) {
        out.emplace_back(text);
    }
    return Value(std::move(out));
}

}  // namespace

Feature::Feature(const ValueMap& dict, const std::optional<std::string>& parrentID)
    : Feature(dict, parrentID, 0) {}

Feature::Feature(const ValueMap& dict, const std::optional<std::string>& parrentID, int depth) {
    id = textOrEmpty(dict, "id");
    description = textOrEmpty(dict, "description");
    const Value* purchase = entry(dict, "toPurchase");
    toPurchase = purchase ? purchase->boolValue().value_or(false) : false;
    info1 = textOrEmpty(dict, "info1");
    info2 = textOrEmpty(dict, "info2");
    // A text that featureModeFromRawValue turns down counts as both.
    featureMode = featureModeFromRawValue(textOrEmpty(dict, "mode")).value_or(FeatureMode::both);
    values = textList(dict, "values");

    const Value* subs = entry(dict, "subFeatures");
    // The depth test bounds the recursion whatever the input: a node at depth 15 still reads its
    // children, a node at depth 16 does not.
    if (depth < kMaxDepth && subs != nullptr && subs->list() != nullptr && !subs->list()->empty()) {
        bool allDictionaries = true;
        for (const Value& item : *subs->list()) {
            // One entry that is not a dictionary rejects the whole list, leaving subFeatures
            // absent.
            allDictionaries = allDictionaries && item.map() != nullptr;
        }
        if (allDictionaries) {
            FeatureList kept;
            for (const Value& item : *subs->list()) {
                // The depth constructor is private, so std::make_shared could not call it. Passing
                // this id marks the child as a sub-feature; even an empty id counts, since only
                // its presence is tested.
                std::shared_ptr<Feature> sub(new Feature(*item.map(), id, depth + 1));
                // The type is set at the end of the child's constructor, so an unrecognised child
                // is dropped together with everything read below it.
                if (sub->subFeatureType) {
                    kept.push_back(std::move(sub));
                }
            }
            // If every child was dropped, this stores an empty list, which sameFeatures tells
            // apart from an absent one.
            subFeatures = std::move(kept);
        }
    }

    if (!parrentID) {
        featureType = featureTypeFromRawValue(*id);
    } else {
        subFeatureType = subFeatureTypeFromRawValue(*id);
    }
}

Feature::Feature(std::string id_, std::string des, FeatureMode mode, bool toPur, std::string i1,
                 std::string i2, std::optional<std::vector<std::string>> vals,
                 std::optional<FeatureList> subs)
    : id(std::move(id_)),
      description(std::move(des)),
      toPurchase(toPur),
      info1(std::move(i1)),
      info2(std::move(i2)),
      values(std::move(vals)),
      subFeatures(std::move(subs)),
      featureMode(mode) {
    // Reads the member, because the parameter id_ has already been moved from.
    featureType = featureTypeFromRawValue(*id);
}

std::shared_ptr<Feature> Feature::copy() const {
    // The constructor takes plain values, so absent fields become empty, false or both in the
    // copy.
    return std::make_shared<Feature>(
        id.value_or(""), description.value_or(""), featureMode.value_or(FeatureMode::both),
        toPurchase.value_or(false), info1.value_or(""), info2.value_or(""), values, subFeatures);
}

ValueMap Feature::toDict() const {
    ValueMap dict;
    dict.set("id", optionalText(id));
    // An absent field still gets its key, with a default-constructed Value; only values and
    // subFeatures are left out.
    dict.set("description", optionalText(description));
    dict.set("toPurchase", toPurchase ? Value(*toPurchase) : Value());
    dict.set("info1", optionalText(info1));
    dict.set("info2", optionalText(info2));
    dict.set("mode", featureMode ? Value(rawValue(*featureMode)) : Value());
    if (values) {
        dict.set("values", textListValue(*values));
    }
    if (subFeatures && !subFeatures->empty()) {
        ValueList subs;
        for (const auto& sub : *subFeatures) {
            subs.emplace_back(sub->toDict());
        }
        dict.set("subFeatures", Value(std::move(subs)));
    }
    return dict;
}

// Leaves out toPurchase, info1 and info2, and names the values list "configurationValues". The
// reading constructor looks for "values" and "mode", so it can't restore those fields from this
// form.
ValueMap Feature::toHostAppDict() const {
    std::string featureName;
    if (featureType) {
        featureName = name(*featureType);
    } else if (subFeatureType) {
        featureName = name(*subFeatureType);
    }
    ValueMap dict;
    dict.set("id", optionalText(id));
    dict.set("description", optionalText(description));
    dict.set("featureName", Value(featureName));
    dict.set("featureMode", featureMode ? Value(rawValue(*featureMode)) : Value());
    if (values) {
        dict.set("configurationValues", textListValue(*values));
    }
    if (subFeatures && !subFeatures->empty()) {
        ValueList subs;
        for (const auto& sub : *subFeatures) {
            subs.emplace_back(sub->toHostAppDict());
        }
        dict.set("subFeatures", Value(std::move(subs)));
    }
    return dict;
}

bool Feature::operator==(const Feature& other) const {
    return id == other.id && description == other.description && toPurchase == other.toPurchase &&
           info1 == other.info1 && info2 == other.info2 && values == other.values &&
           featureMode == other.featureMode && sameFeatures(subFeatures, other.subFeatures);
}

bool sameFeatures(const std::optional<FeatureList>& lhs, const std::optional<FeatureList>& rhs) {
    if (lhs.has_value() != rhs.has_value()) {
        return false;
    }
    if (!lhs) {
        return true;
    }
    // The loop indexes both lists by the left one's size, so unequal sizes must be ruled out
    // first.
    if (lhs->size() != rhs->size()) {
        return false;
    }
    for (std::size_t i = 0; i < lhs->size(); ++i) {
        const auto& a = (*lhs)[i];
        const auto& b = (*rhs)[i];
        // Shared objects, as after copy(), match without a deep comparison, and so do two null
        // pointers. Past this point at most one is null.
        if (a == b) {
            continue;
        }
        if (!a || !b || !(*a == *b)) {
            return false;
        }
    }
    return true;
}

}  // namespace quellarion
