#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The robot's camera light ("cameraLedSettings"): received in the shadow and
// sent as the desired intensity.
class CameraLedSettingsObject : public AWSObjectBase {
  public:
    static std::shared_ptr<CameraLedSettingsObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<CameraLedSettingsObject> fromArray(const ValueList& array);

    // cameraLedSettings = the integer value of ledIntensity, when present.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<NumberValue> ledIntensity;
    // Worked out from ledIntensity; never read from a document.
    std::optional<std::int64_t> cameraLedSettings;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    CameraLedSettingsObject() = default;
    static const FieldList<CameraLedSettingsObject>& fields();
};

}  // namespace quellarion
