#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/holders/CleaningModeInfoModel.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

// A cleaning mode with its cycle time ("cleaningMode"), received and sent; also
// nested in the next-cycle, cycle, weekly-day and delay sections.
class CleaningModeObject : public AWSObjectBase {
  public:
    static std::shared_ptr<CleaningModeObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<CleaningModeObject> fromArray(const ValueList& array);

    // currentCleaningMode from mode and cycleTime when both are present.
    void updateModel() override;
    // "mode" and "cycleTime" when present.
    ValueMap toDict() const override;

    std::optional<std::string> mode;
    std::optional<NumberValue> cycleTime;
    std::optional<CleaningModeInfoModel> currentCleaningMode;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    CleaningModeObject() = default;
    static const FieldList<CleaningModeObject>& fields();
};

namespace detail {
// Minutes of a number field: the integer part, held to the int range (so that a
// huge number stays out of range rather than wrapping); nothing for a NaN.
std::optional<int> minutesOf(const NumberValue& number);
}  // namespace detail

}  // namespace quellarion
