#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// Default in-water measuring parameters of a new request, in minutes.
inline const NumberValue kDefaultPreholdTime{std::int64_t{60}};
inline const NumberValue kDefaultPeriodicInterval{std::int64_t{20}};

// The in-water measuring parameters ("inwat"): received from the power supply
// and sent to it as the payload of the in-water command.
class InWatModel : public AWSObjectBase {
  public:
    // An outgoing request with the two defaults.
    static std::shared_ptr<InWatModel> make();
    // An outgoing request with the given parameters.
    static std::shared_ptr<InWatModel> make(std::int64_t preHoldTime,
                                            std::int64_t periodicInterval);

    // The two keys only: an absent key stays absent (no default).
    static std::shared_ptr<InWatModel> fromDictionary(const ValueMap& dictionary);
    // Both absent.
    static std::shared_ptr<InWatModel> fromArray(const ValueList& array);

    // needToSetPrehold := preHoldTime lies in 121...255.
    void updateModel() override;
    ValueMap toDict() const override;

    std::optional<NumberValue> preHoldTime;
    std::optional<NumberValue> periodicInterval;
    // Whether the power supply's pre-hold time must be set again; written by updateModel().
    bool needToSetPrehold = false;

  protected:
    void readDictionary(const ValueMap& dictionary) override;
    void readArray(const ValueList& array) override;

  private:
    friend class AWSObjectBase;
    InWatModel();
    InWatModel(std::int64_t preHoldTime, std::int64_t periodicInterval);
    static const FieldList<InWatModel>& fields();
};

}  // namespace quellarion
