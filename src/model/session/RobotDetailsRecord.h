#pragma once

#include <optional>
#include <string>

#include "quellarion/Value.h"

namespace quellarion {

// What the model needs of a robot's details from the server (the account
// layer's record implements it): the robot's serial number and the record in
// the form the host sees.
class RobotDetailsRecord {
  public:
    virtual ~RobotDetailsRecord() = default;
    virtual std::optional<std::string> serialNumber() const = 0;
    virtual ValueMap toDict() const = 0;
};

}  // namespace quellarion
