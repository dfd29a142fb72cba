/*
 * Declares a flat error record whose fields are all optional numbers, filled from a map and
 * written back by toDict.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The power supply's last error as its shadow reports it ("pwsError"); received only.
class PWSErrorObject : public AWSObjectBase {
  public:
    static std::shared_ptr<PWSErrorObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<PWSErrorObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    // Each field is empty until it is given a value, so test it before use: an empty errorCode is
    // different from an errorCode of 0.
    std::optional<NumberValue> errorCode;
    std::optional<NumberValue> pcbHours;
    std::optional<NumberValue> pcbMin;
    std::optional<NumberValue> turnOnCount;
    std::optional<NumberValue> faultValue1;
    std::optional<NumberValue> faultValue2;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    // The private constructor keeps creation to this class and its friend AWSObjectBase; other
    // code uses the factories.
    PWSErrorObject() = default;
    static const FieldList<PWSErrorObject>& fields();
};

}  // namespace quellarion
