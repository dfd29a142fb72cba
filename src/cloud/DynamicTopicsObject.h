#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The robot's announcement of its dynamic topic ("dynamicTopics"): a list of
// topic names, given as the section itself or under "values".
class DynamicTopicsObject : public AWSObjectBase {
  public:
    static std::shared_ptr<DynamicTopicsObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<DynamicTopicsObject> fromArray(const ValueList& array);

    // dynamicTopicPath = the first element of values when it is a text;
    // otherwise it keeps its value.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<ValueList> values;
    std::string dynamicTopicPath;

  protected:
    void readDictionary(const ValueMap& dictionary) override;
    void readArray(const ValueList& array) override;

  private:
    friend class AWSObjectBase;
    DynamicTopicsObject() = default;
};

}  // namespace quellarion
