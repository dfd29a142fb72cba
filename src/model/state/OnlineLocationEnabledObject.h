/*
 * Declares a section object with one optional flag, created through its factories and turned back
 * into a map by toDict.
 */
#pragma once

#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// Whether online location is on ("locationEnable").
class OnlineLocationEnabledObject : public AWSObjectBase {
  public:
    static std::shared_ptr<OnlineLocationEnabledObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<OnlineLocationEnabledObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    // A NumberValue can hold either true or 1; an empty optional means no value, which is not the
    // same as a held false.
    std::optional<NumberValue> isEnabled;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    OnlineLocationEnabledObject() = default;
    static const FieldList<OnlineLocationEnabledObject>& fields();
};

}  // namespace quellarion
