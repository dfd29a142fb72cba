#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/HexConversions.h"
#include "model/features/QuickModeFeatureModel.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/WeeklyTimer.h"

namespace quellarion {

// The power supply's quick-start buttons ("featureEn"), received and sent. Each
// member holds "enable" or "disable".
class FeatureEnObject : public AWSObjectBase {
  public:
    static std::shared_ptr<FeatureEnObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<FeatureEnObject> fromArray(const ValueList& array);
    // The outgoing section that turns one quick mode on or off: exactly one
    // member set. Nothing without a model with both a type and a flag.
    static std::shared_ptr<FeatureEnObject> toObject(
        const std::optional<QuickModeFeatureModel>& from);

    // bits: the eight quick-mode flags, index 0 first (0-2 weekly timer every
    // day / 2nd / 3rd day, 3 delay, 4 unused, 5 floor only, 6 fast, 7 pickup).
    void updateModel() override;
    // The section members only; bits is the decoded model and not sent.
    ValueMap toDict() const override;

    std::shared_ptr<WeeklyTimer> weeklyTimer;
    std::optional<std::string> delay;
    std::optional<std::string> fbiLED;
    std::optional<std::string> floor;
    std::optional<std::string> short_;
    std::optional<std::string> pickup;
    std::optional<std::vector<Bit>> bits;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    FeatureEnObject() = default;
    static const FieldList<FeatureEnObject>& fields();
};

}  // namespace quellarion
