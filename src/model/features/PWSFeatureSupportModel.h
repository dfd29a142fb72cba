#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quellarion/Value.h"

namespace quellarion {

// A capability the power supply reports about itself.
enum class PwsFeatureSupportType { networkSensing, inWat, cellular, OTA, PSC, unknown };

// The case name.
std::string rawValue(PwsFeatureSupportType type);
// Exact, case-sensitive match of a case name.
std::optional<PwsFeatureSupportType> pwsFeatureSupportTypeFromRawValue(std::string_view raw);

// One capability of the power supply and whether it is on.
class PWSFeatureSupportModel {
  public:
    PWSFeatureSupportModel(PwsFeatureSupportType type, bool isEnable)
        : type(type), isEnable(isEnable) {}
    // "type" (a case name; unknown otherwise) and "isEnable" (false unless a Boolean).
    explicit PWSFeatureSupportModel(const ValueMap& dict);

    // The five capabilities of a feature answer, all off, in the order of the
    // answer's bits (bit 0 networkSensing ... bit 4 PSC). New objects each call.
    static std::vector<std::shared_ptr<PWSFeatureSupportModel>> getDefaultPWSFeaturesSupport();

    // {"type": raw text, "isEnable": Boolean}
    ValueMap toDict() const;

    bool operator==(const PWSFeatureSupportModel& other) const {
        return type == other.type && isEnable == other.isEnable;
    }

    PwsFeatureSupportType type;
    bool isEnable;
};

using PWSFeatureSupportList = std::vector<std::shared_ptr<PWSFeatureSupportModel>>;

// Element by element, in order.
bool sameSupportList(const PWSFeatureSupportList& lhs, const PWSFeatureSupportList& rhs);

}  // namespace quellarion
