/*
 * Holds a single raw value from a section with no decoded model beside it, so updateModel() stays
 * the base's empty one.
 */
#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The power supply's own cloud connection ("isConnected"); only ever received.
class ConnectionStatusObject : public AWSObjectBase {
  public:
    static std::shared_ptr<ConnectionStatusObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<ConnectionStatusObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    // Absent when the key is missing, null or neither a number nor a Boolean, which differs from a
    // false value.
    std::optional<NumberValue> connected;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    ConnectionStatusObject() = default;
    static const FieldList<ConnectionStatusObject>& fields();
};

}  // namespace quellarion
