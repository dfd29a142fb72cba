/*
 * Maps a comparison to its operator; lessThan and any value outside the enum reach the final
 * return.
 */
#include "cloud/history/ComparingType.h"

namespace quellarion {

std::string text(ComparingType type) {
    switch (type) {
        case ComparingType::lessThanOrEqual:
            return "<=";
        case ComparingType::equal:
            return "=";
        case ComparingType::lessThan:
            break;
    }
    return "<";
}

}  // namespace quellarion
