#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/JSONAble.h"
#include "model/features/FeatureMode.h"
#include "model/features/FeatureType.h"
#include "model/features/SubFeatureType.h"
#include "quellarion/Value.h"

namespace quellarion {

class Feature;
using FeatureList = std::vector<std::shared_ptr<Feature>>;

// One node of a robot's feature tree as the server reports it: a top-level
// feature (with a FeatureType) or one of its sub-features (with a
// SubFeatureType). toDict() is the cache form, which the reading constructor
// reads back; toHostAppDict() the form the host sees.
class Feature final : public QelSerializeable {
  public:
    // Reads one feature and, recursively, its sub-features. parrentID is the id
    // of the parent feature, absent for a top-level feature. Sub-features whose
    // id is no SubFeatureType are dropped.
    // Sub-features nested deeper than kMaxDepth levels below a top-level
    // feature are not read (the server's trees have two levels).
    Feature(const ValueMap& dict, const std::optional<std::string>& parrentID);
    // Sets the fields and derives featureType from id; subFeatureType stays absent.
    Feature(std::string id, std::string des, FeatureMode featureMode, bool toPur, std::string info1,
            std::string info2, std::optional<std::vector<std::string>> values,
            std::optional<FeatureList> subFeatures);

    // A new feature with the same fields; it shares the sub-feature objects of
    // this one. Its featureType is derived from id, its subFeatureType is absent.
    std::shared_ptr<Feature> copy() const;

    ValueMap toDict() const override;
    ValueMap toHostAppDict() const;

    // Same id, description, toPurchase, info1, info2, values, featureMode and
    // sub-features (element by element, recursively); the two type fields are
    // not compared.
    bool operator==(const Feature& other) const;

    std::optional<std::string> id;
    std::optional<std::string> description;
    std::optional<bool> toPurchase;
    std::optional<std::string> info1;
    std::optional<std::string> info2;
    std::optional<std::vector<std::string>> values;
    std::optional<FeatureList> subFeatures;
    std::optional<FeatureMode> featureMode;
    std::optional<FeatureType> featureType;
    std::optional<SubFeatureType> subFeatureType;

    static constexpr int kMaxDepth = 16;

  private:
    Feature(const ValueMap& dict, const std::optional<std::string>& parrentID, int depth);
};

// Element by element, in order; absent equals only absent.
bool sameFeatures(const std::optional<FeatureList>& lhs, const std::optional<FeatureList>& rhs);

}  // namespace quellarion
