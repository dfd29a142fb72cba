/*
 * Declares the map's counterpart of LocationFileStateObject, with the same three optional numbers
 * but as a separate type.
 */
#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// Where the pool map is stored ("mapState").
class MapStateObject : public AWSObjectBase {
  public:
    static std::shared_ptr<MapStateObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<MapStateObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::optional<NumberValue> isInPwsFlash;
    std::optional<NumberValue> is2dInIotS3;
    std::optional<NumberValue> is3dInIotS3;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    // Lets the base reach the private constructor, while outside code goes through the factories.
    friend class AWSObjectBase;
    MapStateObject() = default;
    static const FieldList<MapStateObject>& fields();
};

}  // namespace quellarion
