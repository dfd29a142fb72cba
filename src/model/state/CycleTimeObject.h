#pragma once

#include <memory>
#include <optional>

#include "model/holders/CleaningModeInfoModel.h"
#include "model/holders/CurrentCycleInfoModel.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/CleaningModeObject.h"

namespace quellarion {

// The running cycle ("cycleInfo"): received with its mode and start times; sent
// with only cycleTime set (the new cycle time in minutes).
class CycleTimeObject : public AWSObjectBase {
  public:
    static std::shared_ptr<CycleTimeObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<CycleTimeObject> fromArray(const ValueList& array);

    // Both models, when the nested mode text and cycle time and both start
    // times are present.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<NumberValue> cycleTime;
    std::shared_ptr<CleaningModeObject> cleaningMode;
    std::optional<NumberValue> cycleStartTime;     // seconds since 1970
    std::optional<NumberValue> cycleStartTimeUTC;  // seconds since 1970
    std::optional<CurrentCycleInfoModel> currentCycleInfoModel;
    std::optional<CleaningModeInfoModel> cleaningModeInfoModel;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    CycleTimeObject() = default;
    static const FieldList<CycleTimeObject>& fields();
};

}  // namespace quellarion
