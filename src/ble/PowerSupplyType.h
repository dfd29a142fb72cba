#pragma once

#include <cstdint>
#include <string_view>

namespace quellarion {

// The kind of power supply an advertised name belongs to: BLE talks only over
// Bluetooth, IOT also reaches the cloud.
enum class PowerSupplyType : std::uint8_t { BLE, IOT };

// "BLE" or "IOT", as the server is told.
constexpr std::string_view rawValue(PowerSupplyType type) {
    return type == PowerSupplyType::BLE ? "BLE" : "IOT";
}

}  // namespace quellarion
