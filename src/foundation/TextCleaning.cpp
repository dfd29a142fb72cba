#include "foundation/TextCleaning.h"

#include <array>
#include <optional>

#include "foundation/vocabulary/Graphemes.h"

namespace quellarion {

namespace {

constexpr std::string_view kAllowed =
    "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLKMNOPQRSTUVWXYZ1234567890+-=().!_/";

// The allowed characters by their ASCII code.
constexpr std::array<bool, 128> kAllowedAscii = [] {
    std::array<bool, 128> table{};
    for (char c : kAllowed) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

bool allowedCharacter(std::string_view character) {
    return character.size() == 1 && kAllowed.find(character[0]) != std::string_view::npos;
}

// clean() for well-formed UTF-8 of code points below U+0300 (ASCII, Latin-1 and
// the Latin extensions, as every decoded answer text is): there no two code
// points form one character but CR LF, which is removed whole as CR and LF are
// alone, so each ASCII byte is judged alone. Nothing for any other text.
std::optional<std::string> cleanCodePointsBelowCombiningMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (kAllowedAscii[byte]) {
                out.push_back(static_cast<char>(byte));
            }
            continue;
        }
        // U+0080 to U+02FF: a lead byte 0xC2-0xCB and one continuation byte.
        if (byte >= 0xC2 && byte <= 0xCB && i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            ++i;
            continue;
        }
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::string clean(std::string_view text) {
    if (auto cleaned = cleanCodePointsBelowCombiningMarks(text)) {
        return std::move(*cleaned);
    }
    return detail::cleanByCharacters(text);
}

std::string detail::cleanByCharacters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Characters are compared whole: an "e" with a combining accent is not an
    // "e" and goes with its accent. Text that is not UTF-8 is compared byte by
    // byte, so only its ASCII bytes can stay.
    if (const auto characters = userCharacters(text)) {
        for (const auto& character : *characters) {
            if (allowedCharacter(character)) {
                out += character;
            }
        }
        return out;
    }
    for (char c : text) {
        if (allowedCharacter(std::string_view(&c, 1))) {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace quellarion
