#pragma once

#include <cstdint>
#include <memory>

#include "model/state/AWSObjectBase.h"
#include "model/state/PWSVersion.h"
#include "model/state/RobotVersion.h"

namespace quellarion {

// The firmware versions of the power supply and the robot ("versions");
// received only.
class FWVersionObject : public AWSObjectBase {
  public:
    static std::shared_ptr<FWVersionObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<FWVersionObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::shared_ptr<PWSVersion> pwsVersion;
    std::shared_ptr<RobotVersion> robotVersion;
    // 0 when the section has no integer under "sysVersion".
    std::int64_t sysVersion = 0;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    FWVersionObject() = default;
    static const FieldList<FWVersionObject>& fields();
};

}  // namespace quellarion
