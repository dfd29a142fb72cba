#include "foundation/TextCleaning.h"

#include "foundation/vocabulary/Utf8.h"

namespace quellarion {

std::string clean(std::string_view text) {
    static constexpr std::string_view kAllowed =
        "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLKMNOPQRSTUVWXYZ1234567890+-=().!_/";
    const auto allowed = [](std::string_view character) {
        return character.size() == 1 && kAllowed.find(character[0]) != std::string_view::npos;
    };
    std::string out;
    out.reserve(text.size());
    // Characters are compared whole: an "e" with a combining accent is not an
    // "e" and goes with its accent. Text that is not UTF-8 is compared byte by
    // byte, so only its ASCII bytes can stay.
    if (const auto characters = userCharacters(text)) {
        for (const auto& character : *characters) {
            if (allowed(character)) {
                out += character;
            }
        }
        return out;
    }
    for (char c : text) {
        if (allowed(std::string_view(&c, 1))) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace quellarion
