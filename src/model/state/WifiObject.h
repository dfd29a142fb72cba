/*
 * Holds the network name as optional text, so a name that is absent can be told from an empty one;
 * objects are obtained from the factories because the constructor is private.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The Wi-Fi network the power supply is on ("wifi").
class WifiObject : public AWSObjectBase {
  public:
    static std::shared_ptr<WifiObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<WifiObject> fromArray(const ValueList& array);

    ValueMap toDict() const override;

    std::optional<std::string> netName;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    WifiObject() = default;
    static const FieldList<WifiObject>& fields();
};

}  // namespace quellarion
