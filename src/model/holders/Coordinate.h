#pragma once

#include <optional>

#include "foundation/JSONAble.h"
#include "model/state/NumberValue.h"

namespace quellarion {

// One point of the robot's track: its sequence number and position.
class Coordinate final : public JSONAble {
  public:
    Coordinate() = default;
    // Each number field from its own key; anything else leaves it absent.
    explicit Coordinate(const ValueMap& dictionary);

    ValueMap toDict() const override;

    std::optional<NumberValue> seq;
    std::optional<NumberValue> x;
    std::optional<NumberValue> y;
};

}  // namespace quellarion
