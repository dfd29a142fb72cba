/*
 * Declares a section with one optional number and no derived model.
 */
#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The robot's navigation mode ("navMode"); only ever received.
class NavModeObject : public AWSObjectBase {
  public:
    static std::shared_ptr<NavModeObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<NavModeObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    // Empty when no value was given, so absence can be told from zero.
    std::optional<NumberValue> isSmart;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    NavModeObject() = default;
    static const FieldList<NavModeObject>& fields();
};

}  // namespace quellarion
