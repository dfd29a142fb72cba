#pragma once

#include <string>

namespace quellarion {

// What the model needs of a Bluetooth peripheral found by a scan (the BLE
// link's peripheral implements it): its identifier in the standard UUID text
// form.
class RobotPeripheral {
  public:
    virtual ~RobotPeripheral() = default;
    virtual std::string identifierString() const = 0;
};

}  // namespace quellarion
