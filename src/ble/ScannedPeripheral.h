#pragma once

#include <memory>
#include <string>
#include <utility>

#include "model/session/RobotPeripheral.h"
#include "platform/BlePeripheral.h"

namespace quellarion {

// A peripheral of the central as the robot models hold it: the platform
// peripheral itself, and its identifier for the host.
class ScannedPeripheral final : public RobotPeripheral {
  public:
    explicit ScannedPeripheral(std::shared_ptr<platform::BlePeripheral> peripheral)
        : m_peripheral(std::move(peripheral)) {}

    std::string identifierString() const override { return m_peripheral->identifier(); }
    const std::shared_ptr<platform::BlePeripheral>& peripheral() const { return m_peripheral; }

  private:
    std::shared_ptr<platform::BlePeripheral> m_peripheral;
};

}  // namespace quellarion
