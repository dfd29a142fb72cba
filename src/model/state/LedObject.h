#pragma once

#include <memory>
#include <optional>

#include "model/holders/LedModel.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The robot's lights ("led"), received and sent.
class LedObject : public AWSObjectBase {
  public:
    static std::shared_ptr<LedObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<LedObject> fromArray(const ValueList& array);
    // The outgoing section of the light command; `from` is the command's model
    // (absent when the argument list is missing, empty or holds something else).
    static std::shared_ptr<LedObject> toObject(const std::optional<LedModel>& from);

    // currentLedMode from ledMode, ledIntensity and ledEnable.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<NumberValue> ledEnable;
    std::optional<NumberValue> ledIntensity;
    std::optional<NumberValue> ledMode;
    std::optional<LedModel> currentLedMode;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    LedObject() = default;
    static const FieldList<LedObject>& fields();
};

}  // namespace quellarion
