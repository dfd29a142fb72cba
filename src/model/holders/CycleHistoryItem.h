#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quellarion {

// One cleaning-cycle item of the cloud history table, as the cloud link hands
// it to the model: the cycle's system-data field list, the robot's turn-on
// count of the cycle and the links to its map and coordinates files.
struct CycleHistoryItem {
    std::optional<std::vector<std::string>> SystemData;
    std::optional<std::int64_t> rTurnOnCount;
    std::optional<std::string> mapURL;
    std::optional<std::string> coordsURL;
};

}  // namespace quellarion
