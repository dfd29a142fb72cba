#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/JSONAble.h"

namespace quellarion {

// The robot's lights: pattern, brightness and on/off.
class LedModel final : public QelSerializeable {
  public:
    LedModel() = default;
    LedModel(std::optional<std::string> mode, std::optional<std::int64_t> intensity,
             std::optional<bool> state)
        : mode(std::move(mode)), intensity(intensity), state(state) {}

    // "1"/"blinking", "2"/"constant", "3"/"disco" (exact letter case).
    std::optional<std::string> mode;
    std::optional<std::int64_t> intensity;
    std::optional<bool> state;

    // "blinking", "constant" or "disco"; "blinking" for an absent or unrecognised mode.
    std::string getModeName() const;
    // "1", "2" or "3" by the same rule.
    std::string getModeNumber() const;
    // "mode" (the name), "intensity" and "state" (Null when absent).
    ValueMap toDict() const override;
    // "mode:<mode> intensity:<n or -1> state:<true|false>"
    std::string toString() const;
    // The three argument bytes of the light command (state, intensity, mode number);
    // none when a field is absent. An intensity outside 0-255 also gives none.
    std::optional<std::vector<std::uint8_t>> argumentBytes() const;

    bool operator==(const LedModel& other) const {
        return mode == other.mode && intensity == other.intensity && state == other.state;
    }
};

}  // namespace quellarion
