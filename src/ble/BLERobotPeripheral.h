#pragma once

#include <memory>
#include <string>

#include "model/session/RobotPeripheral.h"
#include "platform/BlePeripheral.h"

namespace quellarion {

// A peripheral of the Bluetooth layer as the robot models hold it: the
// scanner's results and the connected robot carry one.
class BLERobotPeripheral final : public RobotPeripheral {
  public:
    explicit BLERobotPeripheral(std::shared_ptr<platform::BlePeripheral> peripheral)
        : m_peripheral(std::move(peripheral)) {}

    std::string identifierString() const override {
        return m_peripheral ? m_peripheral->identifier() : std::string();
    }
    const std::shared_ptr<platform::BlePeripheral>& peripheral() const { return m_peripheral; }

    // The Bluetooth peripheral of a model's peripheral, when it is one.
    static std::shared_ptr<platform::BlePeripheral> of(const std::shared_ptr<RobotPeripheral>& p) {
        const auto* own = dynamic_cast<const BLERobotPeripheral*>(p.get());
        return own ? own->m_peripheral : nullptr;
    }

  private:
    std::shared_ptr<platform::BlePeripheral> m_peripheral;
};

}  // namespace quellarion
