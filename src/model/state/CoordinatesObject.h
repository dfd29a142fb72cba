#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "model/holders/Coordinate.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The robot's track so far ("allCoordinates" on the dynamic topic); only ever received.
class CoordinatesObject : public AWSObjectBase {
  public:
    // "rtLocation" only when it is a list whose every element is a JSON object.
    static std::shared_ptr<CoordinatesObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<CoordinatesObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::optional<NumberValue> length;
    std::optional<std::vector<Coordinate>> rtLocation;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    static const FieldList<CoordinatesObject>& fields();

    friend class AWSObjectBase;
};

}  // namespace quellarion
