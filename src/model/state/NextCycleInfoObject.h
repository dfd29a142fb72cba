/*
 * Declares the received next-cycle values together with the model decoded from them. The members
 * hold the raw section, and updateModel derives nextCycleInfoModel from them, so it must run again
 * after they change.
 */
#pragma once

#include <memory>
#include <optional>

#include "model/holders/NextCycleInfoModel.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/CleaningModeObject.h"

namespace quellarion {

// The next cycle ("nextCycleInfo"), received only.
class NextCycleInfoObject : public AWSObjectBase {
  public:
    static std::shared_ptr<NextCycleInfoObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<NextCycleInfoObject> fromArray(const ValueList& array);

    // Always makes the model, with what the section holds.
    void updateModel() override;
    ValueMap toDict() const override;

    std::shared_ptr<CleaningModeObject> cleaningMode;
    std::optional<NumberValue> nextCycleDuration;
    // Empty until updateModel runs; afterwards it is set even if both of its parts are unknown.
    std::optional<NextCycleInfoModel> nextCycleInfoModel;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    NextCycleInfoObject() = default;
    static const FieldList<NextCycleInfoObject>& fields();
};

}  // namespace quellarion
