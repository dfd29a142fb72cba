#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// A water-temperature and in-water reading ("temperature" on the dynamic
// topic): the robot's answer, and, with every field absent, the request for it.
// The Bluetooth temperature answer fills one as well.
class TempAndIOWaterObject : public AWSObjectBase {
  public:
    TempAndIOWaterObject() = default;

    static std::shared_ptr<TempAndIOWaterObject> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<TempAndIOWaterObject> fromArray(const ValueList& array);

    // The robot stamps its reading in its own zone's wall time: a stamp above 0
    // is moved back by the robot's zone (the stored one, else the host device's); an
    // absent, zero, negative or non-finite stamp becomes 0.
    static NumberValue shiftTimeStamp(const std::optional<NumberValue>& timeStamp);

    // timeStamp := shiftTimeStamp(timeStamp).
    void updateModel() override;
    // The section: every present field under its own name.
    ValueMap toDict() const override;
    // The host's form: "timestamp", then "temperature" and "measuring" when
    // temp, then "inWaterStatus" when inWat; each only when present.
    ValueMap toDict(bool temp, bool inWat) const;

    std::optional<NumberValue> timeStamp;
    std::optional<NumberValue> temperature;
    std::optional<std::string> inWaterStatus;
    std::optional<bool> measuring;

  protected:
    void readDictionary(const ValueMap& dictionary) override;
};

}  // namespace quellarion
