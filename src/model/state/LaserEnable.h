/*
 * Declares a plain data section that LaserObject owns through a shared pointer, reads in its
 * updateModel and fills in its toObject.
 */
#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The three laser switches, nested under "laserEnable" of the laser section.
class LaserEnable : public AWSObjectBase {
  public:
    static std::shared_ptr<LaserEnable> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<LaserEnable> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    // Empty means that no value was given, which is different from a switch holding zero.
    std::optional<NumberValue> laser1;
    std::optional<NumberValue> laser2;
    std::optional<NumberValue> broadway;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    LaserEnable() = default;
    static const FieldList<LaserEnable>& fields();
};

}  // namespace quellarion
