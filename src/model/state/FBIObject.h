#pragma once

#include <memory>
#include <optional>

#include "model/holders/FilterState.h"
#include "model/state/AWSObjectBase.h"

namespace quellarion {

// The filter-bag indication ("filterBagIndication"): the fill level received,
// and the reset request sent.
class FBIObject : public AWSObjectBase {
  public:
    static std::shared_ptr<FBIObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<FBIObject> fromArray(const ValueList& array);

    // currentFilterState from state (0 when absent); always set.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<NumberValue> state;
    bool resetFBI = false;
    std::optional<FilterState> currentFilterState;

  protected:
    void readDictionary(const ValueMap& dictionary) override;

  private:
    friend class AWSObjectBase;
    FBIObject() = default;
    static const FieldList<FBIObject>& fields();
};

}  // namespace quellarion
