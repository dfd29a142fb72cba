#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quellarion {

// The one place that reads and writes the robot's time zone in the defaults
// store ("pwsTimeZone", an integer: minutes east of GMT). The power supply's
// internal-parameter answer and the cloud shadow write it; the internal-parameter
// holder and the temperature reading read it.
//
// "No zone known" is the key being absent (or holding something that is not a
// plausible zone). A stored 0 is a robot at GMT and is read as 0: it is never
// replaced by the host device's offset. Values already stored keep their meaning.
class RobotTimeZoneStore {
  public:
    static constexpr std::string_view kKey = "pwsTimeZone";
    // The widest offset a zone can have, in minutes either side of GMT: the
    // widest fixed zone a robot calendar forms (18 hours). A value beyond it is
    // not a zone, for every reader alike: it is not stored, a stored one reads
    // as none, and a session zone beyond it counts as none.
    static constexpr std::int64_t kMaxOffsetMinutes = 18 * 60;

    // Whether minutes east of GMT lie within kMaxOffsetMinutes.
    static constexpr bool isZone(std::int64_t minutes) {
        return minutes >= -kMaxOffsetMinutes && minutes <= kMaxOffsetMinutes;
    }

    // The stored zone; nothing when none is stored or the stored value is no
    // integer within kMaxOffsetMinutes.
    static std::optional<int> storedZone();
    // Stores a zone; false (and nothing written) for a value beyond kMaxOffsetMinutes.
    static bool store(std::int64_t minutesEastOfGMT);
    // Forgets the stored zone.
    static void clear();

    // The host device's current offset from GMT in minutes, truncated toward zero.
    static int deviceOffsetMinutes();
    // The stored zone, or the host device's current offset while none is stored.
    static int zoneOrDeviceOffset();
};

}  // namespace quellarion
