#pragma once

#include <cstdint>
#include <string_view>

namespace quellarion {

// The robot's weekday numbers, 1 for Sunday to 7 for Saturday.
class WeekDays {
  public:
    // The English day name (exact letter case) to its number; 16 for any other text.
    static constexpr std::uint8_t getDay(std::string_view currentDay) {
        constexpr std::string_view kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
        for (std::uint8_t i = 0; i < 7; ++i) {
            if (kNames[i] == currentDay) {
                return static_cast<std::uint8_t>(i + 1);
            }
        }
        return 16;
    }
};

}  // namespace quellarion
