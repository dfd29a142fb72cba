/*
 * Holds one day's switch, time and cleaning mode, each of which may be absent on its own. The
 * weekly section nests seven of these and passes a day on to its model only when its flag, hours,
 * minutes and mode are present.
 */
#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"
#include "model/state/CleaningModeObject.h"
#include "model/state/Time.h"

namespace quellarion {

// One day of the weekly section: on/off, start time and cleaning mode.
class WeekDayObject : public AWSObjectBase {
  public:
    static std::shared_ptr<WeekDayObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<WeekDayObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::optional<NumberValue> isEnabled;
    std::shared_ptr<Time> time;
    std::shared_ptr<CleaningModeObject> cleaningMode;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    WeekDayObject() = default;
    static const FieldList<WeekDayObject>& fields();
};

}  // namespace quellarion
