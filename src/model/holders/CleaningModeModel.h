#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quellarion {

// A cleaning mode in all of its forms: the cloud text, the localisation key,
// the host dictionaries' short name and the Bluetooth byte. Several forms depend
// on whether the connected robot is a smart robot (the live state's smart flag).
class CleaningModeModel {
  public:
    enum Case : std::uint8_t {
        regular,
        allSurfaces,
        short_,
        cove,
        floorOnly,
        waterLine,
        ultraClean,
        spot,
        wallOnly,
        ticTac,
        custom,
        pickup,
        none,
    };

    constexpr CleaningModeModel(Case c) : m_case(c) {}
    constexpr operator Case() const { return m_case; }

    // The thirteen modes in declaration order.
    static const std::array<CleaningModeModel, 13>& allCases();

    // Reads a mode from a text (lower-cased first); an unrecognised text, "all"
    // and the empty text give allSurfaces on a smart robot, else regular.
    static CleaningModeModel byText(std::string_view text);
    // Reads a mode from a Bluetooth byte: 2-11 their modes; any other byte gives
    // allSurfaces on a smart robot, else regular.
    static CleaningModeModel byByte(std::uint8_t byte);

    // The text of outgoing shadow documents ("all" for regular and allSurfaces).
    std::string getAWSString() const;
    // The localisation key.
    std::string getName() const;
    // The key of the mode in the host dictionaries.
    std::string getModeEnumName() const;
    // The byte written into Bluetooth packets.
    std::uint8_t bluetoothByte() const;

  private:
    Case m_case;
};

// The robot's cycle time per mode, in minutes.
using CleaningModeCycleTimes = std::map<CleaningModeModel, int>;

// Minutes of a mode whose cycle time is missing or out of range.
inline constexpr int kDefaultCycleTime = 120;

// The cycle time of mode in a present, non-empty table: the entry when it lies in
// 0-1000, else 120 (also for a missing entry).
int lookUpCycleTime(const CleaningModeCycleTimes& table, CleaningModeModel mode);

}  // namespace quellarion

template <>
struct std::hash<quellarion::CleaningModeModel> {
    std::size_t operator()(quellarion::CleaningModeModel mode) const noexcept {
        return std::hash<int>()(
            static_cast<int>(static_cast<quellarion::CleaningModeModel::Case>(mode)));
    }
};
