/*
 * Declares a version pair in which either half may be missing without affecting the other.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The power supply's hardware and software versions, nested in "versions".
class PWSVersion : public AWSObjectBase {
  public:
    static std::shared_ptr<PWSVersion> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<PWSVersion> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    // The two halves differ in type: the hardware version is a number and the software version a
    // text, so they cannot be compared or formatted by the same code.
    std::optional<NumberValue> pwsHwVersion;
    std::optional<std::string> pwsSwVersion;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    PWSVersion() = default;
    static const FieldList<PWSVersion>& fields();
};

}  // namespace quellarion
