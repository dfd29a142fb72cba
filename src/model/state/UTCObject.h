/*
 * Carries a single optional number, epochTime, between a dictionary or array and toDict; the
 * constructor is private and AWSObjectBase is a friend, so objects come from the two factories,
 * not from direct construction elsewhere.
 */
#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The power supply's clock as epoch time ("UTC").
class UTCObject : public AWSObjectBase {
  public:
    static std::shared_ptr<UTCObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<UTCObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::optional<NumberValue> epochTime;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    UTCObject() = default;
    static const FieldList<UTCObject>& fields();
};

}  // namespace quellarion
