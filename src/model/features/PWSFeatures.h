#pragma once

#include <memory>
#include <optional>
#include <string>

#include "foundation/JSONAble.h"
#include "model/features/PWSFeatureSupportModel.h"

namespace quellarion {

// The capabilities the power supply of one robot reported, cached in the
// defaults store under kDefaultsKey. The cache form and the host form are the
// same dictionary.
class PWSFeatures final : public QelSerializeable {
  public:
    static constexpr const char* kDefaultsKey = "kPWSFeatures";

    // Sets both fields and writes the cache, replacing what was there.
    PWSFeatures(PWSFeatureSupportList features, std::string robotSN);
    // Reads the cache form; every entry is kept. Writes nothing.
    PWSFeatures(const ValueMap& dict, std::string robotSN);

    // The cached capabilities of serial number sn. Without sn the store is not
    // touched; a cache of another robot is removed.
    static std::shared_ptr<PWSFeatures> getFeaturesFromLocal(const std::optional<std::string>& sn);

    // "robotSN" (Null when absent) and, when there is at least one entry, "features".
    ValueMap toDict() const override;
    ValueMap toHostAppDict() const { return toDict(); }

    bool operator==(const PWSFeatures& other) const;

    std::optional<PWSFeatureSupportList> features;
    std::optional<std::string> robotSN;
};

}  // namespace quellarion
