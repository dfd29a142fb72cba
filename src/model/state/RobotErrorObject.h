/*
 * Declares a flat error record of optional numbers, one fault value longer than PWSErrorObject and
 * not related to it by inheritance beyond the common base.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The robot's last error as its shadow reports it ("robotError"); received only.
class RobotErrorObject : public AWSObjectBase {
  public:
    static std::shared_ptr<RobotErrorObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<RobotErrorObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    // Emptiness is per field, so a record can hold an errorCode and still lack pcbHours or a fault
    // value; check each one before reading it.
    std::optional<NumberValue> errorCode;
    std::optional<NumberValue> pcbHours;
    std::optional<NumberValue> pcbMin;
    std::optional<NumberValue> turnOnCount;
    std::optional<NumberValue> faultValue1;
    std::optional<NumberValue> faultValue2;
    std::optional<NumberValue> faultValue3;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    RobotErrorObject() = default;
    static const FieldList<RobotErrorObject>& fields();
};

}  // namespace quellarion
