/*
 * Turns the two laser switches into the bytes of a command.
 */
#include "model/holders/LaserModel.h"

namespace quellarion {

std::optional<std::vector<std::uint8_t>> LaserModel::argumentBytes() const {
    if (!laser1 || !laser2) {
        return std::nullopt;
    }
    // Stays when both switches agree; the branches below replace it only when exactly one is on.
    std::uint8_t which = 0x11;
    if (*laser1 && !*laser2) {
        which = 0x00;
    } else if (!*laser1 && *laser2) {
        which = 0x01;
    }
    return std::vector<std::uint8_t>{0x64, which};
}

}  // namespace quellarion
