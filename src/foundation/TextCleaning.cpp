#include "foundation/TextCleaning.h"

namespace quellarion {

std::string clean(std::string_view text) {
    // Only ASCII bytes can be on the list, so every byte of a non-ASCII
    // character goes.
    static constexpr std::string_view kAllowed =
        "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLKMNOPQRSTUVWXYZ1234567890+-=().!_/";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (kAllowed.find(c) != std::string_view::npos) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace quellarion
