#pragma once

#include <memory>

#include "model/holders/CleaningModeModel.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The default cycle time of every mode of a cycle-time section, in minutes.
inline const NumberValue defualtTime{std::int64_t{kDefaultCycleTime}};

// The robot's cycle time per mode ("cleaningModes"), received only. Every field
// is always present, 120 unless the section gives a number for it.
class CleaningModesObject : public AWSObjectBase {
  public:
    static std::shared_ptr<CleaningModesObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<CleaningModesObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;
    // The table of eleven modes: "all" under allSurfaces on a smart robot, else
    // under regular; every other field under its own mode.
    CleaningModeCycleTimes toModel() const;

    NumberValue all = defualtTime;
    NumberValue short_ = defualtTime;
    NumberValue cove = defualtTime;
    NumberValue floor = defualtTime;
    NumberValue water = defualtTime;
    NumberValue ultra = defualtTime;
    NumberValue spot = defualtTime;
    NumberValue wall = defualtTime;
    NumberValue tictac = defualtTime;
    NumberValue custom = defualtTime;
    NumberValue pickup = defualtTime;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    CleaningModesObject() = default;
    static const FieldList<CleaningModesObject>& fields();
};

}  // namespace quellarion
