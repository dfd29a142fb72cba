/*
 * Declares a section of plain optional numbers with no decoded model beside them, so whoever uses
 * it interprets the values.
 */
#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// Where the location file is stored ("locFileState").
class LocationFileStateObject : public AWSObjectBase {
  public:
    static std::shared_ptr<LocationFileStateObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<LocationFileStateObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    // An empty member means the indicator is not known, so test for a value before reading it.
    std::optional<NumberValue> isInPwsFlash;
    std::optional<NumberValue> is2dInIotS3;
    std::optional<NumberValue> is3dInIotS3;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    LocationFileStateObject() = default;
    static const FieldList<LocationFileStateObject>& fields();
};

}  // namespace quellarion
