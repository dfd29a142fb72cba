/*
 * Declares a version record in which every field is optional, so a partial set of versions can be
 * represented.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The robot's unit versions, nested in "versions".
class RobotVersion : public AWSObjectBase {
  public:
    static std::shared_ptr<RobotVersion> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<RobotVersion> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    // Types alternate between number and text: the hardware versions and mluSn are numbers, the
    // software versions texts. Changing a type here also changes what the table's member pointer
    // refers to.
    std::optional<NumberValue> muHwVersion;
    std::optional<std::string> muSwVersion;
    std::optional<NumberValue> mluSn;
    std::optional<std::string> mluSwVersion;
    std::optional<NumberValue> ledHwVersion;
    std::optional<std::string> ledSwVersion;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    RobotVersion() = default;
    static const FieldList<RobotVersion>& fields();
};

}  // namespace quellarion
