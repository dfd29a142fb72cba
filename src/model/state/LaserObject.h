#pragma once

#include <memory>
#include <optional>

#include "model/holders/LaserModel.h"
#include "model/state/AWSObjectBase.h"
#include "model/state/LaserEnable.h"

namespace quellarion {

// The robot's lasers ("laser"), received and sent.
class LaserObject : public AWSObjectBase {
  public:
    static std::shared_ptr<LaserObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<LaserObject> fromArray(const ValueList& array);
    // The outgoing section of the laser command; `from` is the command's model
    // (absent when the argument list is missing, empty or holds something else).
    static std::shared_ptr<LaserObject> toObject(const std::optional<LaserModel>& from);

    // currentLaserMode from laserEnable.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<NumberValue> laserIntensity;
    std::shared_ptr<LaserEnable> laserEnable;
    std::optional<LaserModel> currentLaserMode;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    LaserObject() = default;
    static const FieldList<LaserObject>& fields();
};

}  // namespace quellarion
