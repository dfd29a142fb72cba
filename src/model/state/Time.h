#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// A time of day, nested in the weekly, delay and debug sections.
class Time : public AWSObjectBase {
  public:
    static std::shared_ptr<Time> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<Time> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::optional<NumberValue> hours;
    std::optional<NumberValue> minutes;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    Time() = default;
    static const FieldList<Time>& fields();
};

}  // namespace quellarion
