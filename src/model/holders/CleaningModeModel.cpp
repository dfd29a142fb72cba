/*
 * Translates cleaning modes between cloud text, localisation key, host name and Bluetooth byte.
 * Most forms come from one table indexed by the case number, which byText also searches in
 * reverse. Input that names no specific mode falls back to a default that depends on the session's
 * smart flag, read anew at each call, so the same text or byte can give another mode once a
 * different robot is connected.
 */
#include "model/holders/CleaningModeModel.h"

#include <cctype>

#include "model/session/SessionReader.h"

namespace quellarion {

namespace {

bool isSmart() {
    return SessionReader::current()->isSmartRobot();
}

struct Forms {
    const char* aws;
    const char* name;
    const char* enumName;
    const char* accepted;  // the lower-case text read back as this mode, or null
};

// The case number is the row index and is not range-checked, so the rows must stay in the order of
// the Case enum, and a new mode needs its row at the same position.
const Forms& forms(CleaningModeModel::Case c) {
    static const std::array<Forms, 13> kForms{{
        {"all", "clean_mode_type_regular", "regular", "regular"},
        {"all", "clean_mode_type_all_surface", "all", nullptr},
        {"short", "clean_mode_type_fast", "short", "short"},
        {"cove", "clean_mode_type_cove", "cove", "cove"},
        {"floor", "clean_mode_type_floor_only", "floor", "floor"},
        {"water", "clean_mode_type_water_line", "water", "water"},
        {"ultra", "clean_mode_type_ultra_clean", "ultra", "ultra"},
        {"spot", "clean_mode_type_spot_clean", "spot", "spot"},
        {"wall", "clean_mode_type_walls_only", "wall", "wall"},
        {"ticTac", "clean_mode_type_TicTac", "ticTac", "tictac"},
        {"custom", "clean_mode_type_custom", "custom", "custom"},
        {"pickup", "clean_mode_type_Pickup", "pickup", "pickup"},
        {"", "clean_mode_type_Unknown", nullptr, nullptr},
    }};
    return kForms[static_cast<std::size_t>(c)];
}

CleaningModeModel defaultMode() {
    return isSmart() ? CleaningModeModel::allSurfaces : CleaningModeModel::regular;
}

}  // namespace

const std::array<CleaningModeModel, 13>& CleaningModeModel::allCases() {
    static const std::array<CleaningModeModel, 13> kAll{
        regular, allSurfaces, short_, cove,   floorOnly, waterLine, ultraClean,
        spot,    wallOnly,    ticTac, custom, pickup,    none};
    return kAll;
}

// The null accepted text of allSurfaces and none keeps them out of the search. "ALL" becomes
// "all", matches no row and ends in the default, while "TicTac" becomes "tictac" and gives ticTac.
CleaningModeModel CleaningModeModel::byText(std::string_view text) {
    std::string lower(text);
    for (auto& ch : lower) {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values other than EOF.
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    for (CleaningModeModel mode : allCases()) {
        const char* accepted = forms(mode).accepted;
        if (accepted && lower == accepted) {
            return mode;
        }
    }
    return defaultMode();
}

// The range covers short_ (2) to pickup (11), whose bytes equal their case numbers. Byte 1 is
// written for both regular and allSurfaces, so the robot's kind has to decide between them.
CleaningModeModel CleaningModeModel::byByte(std::uint8_t byte) {
    if (byte >= 2 && byte <= 11) {
        return CleaningModeModel(static_cast<Case>(byte));
    }
    return defaultMode();
}

std::string CleaningModeModel::getAWSString() const {
    return forms(m_case).aws;
}

std::string CleaningModeModel::getName() const {
    // A robot that is not smart shows allSurfaces under the name of regular; getAWSString needs no
    // such step, since both rows hold "all".
    if (m_case == allSurfaces && !isSmart()) {
        return forms(regular).name;
    }
    return forms(m_case).name;
}

std::string CleaningModeModel::getModeEnumName() const {
    // none has a null enumName, and building a std::string from null is undefined, so this case
    // must be handled before the table is read.
    if (m_case == none) {
        return isSmart() ? "all" : "regular";
    }
    return forms(m_case).enumName;
}

std::uint8_t CleaningModeModel::bluetoothByte() const {
    switch (m_case) {
        case regular:
        case allSurfaces:
            return 1;
        case none:
            return 0xFF;
        default:
            // short_ (2) to pickup (11): the case number.
            return static_cast<std::uint8_t>(m_case);
    }
}

// Both bounds are inclusive: an entry of 0 or 1000 is returned as it is, while 1001 or -1 gives
// 120.
int lookUpCycleTime(const CleaningModeCycleTimes& table, CleaningModeModel mode) {
    auto it = table.find(mode);
    if (it == table.end()) {
        return kDefaultCycleTime;
    }
    // A negative entry counts as above the bound, as an unsigned value would.
    return (it->second >= 0 && it->second <= 1000) ? it->second : kDefaultCycleTime;
}

}  // namespace quellarion
