/*
 * Pairs an optional numeric frequency with an optional status text. Neither is checked against a
 * range or set of words in this class, so users must handle an absent or unexpected value
 * themselves.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The weekly-timer entry nested in the "featureEn" section.
class WeeklyTimer : public AWSObjectBase {
  public:
    static std::shared_ptr<WeeklyTimer> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<WeeklyTimer> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::optional<NumberValue> frequency;
    std::optional<std::string> status;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    WeeklyTimer() = default;
    static const FieldList<WeeklyTimer>& fields();
};

}  // namespace quellarion
