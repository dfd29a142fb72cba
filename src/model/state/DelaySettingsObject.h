#pragma once

#include <memory>
#include <optional>

#include "model/holders/DelayModel.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/Time.h"

namespace quellarion {

// The delayed start ("delay"), received and sent.
class DelaySettingsObject : public AWSObjectBase {
  public:
    static std::shared_ptr<DelaySettingsObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<DelaySettingsObject> fromArray(const ValueList& array);
    // The outgoing section of the delay command; nothing without a model.
    static std::shared_ptr<DelaySettingsObject> toObject(const std::optional<DelayModel>& from);

    // delayModel, when the start time, mode, length and flag are all present.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<NumberValue> isEnabled;
    std::optional<NumberValue> triggeredBy;
    std::shared_ptr<Time> startTime;
    std::shared_ptr<CleaningModeObject> cleaningMode;
    std::optional<DelayModel> delayModel;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    DelaySettingsObject() = default;
    static const FieldList<DelaySettingsObject>& fields();
};

}  // namespace quellarion
