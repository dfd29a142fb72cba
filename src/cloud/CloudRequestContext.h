#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quellarion {

// What the request messages of the dynamic topic say about the robot: the
// selected robot's motor-unit serial and serial number and its turn-on count.
struct CloudRequestContext {
    std::optional<std::string> motorUnit;
    std::optional<std::string> serialNumber;
    std::optional<std::int64_t> turnOnCount;
};

}  // namespace quellarion
