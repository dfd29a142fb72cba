#pragma once

// The kit's one helper for characters as a reader sees them: extended grapheme
// clusters (Unicode UAX #29, through ICU) and the character classes the name,
// serial and text rules use. Every place that counts or cuts characters uses
// it; checking and encoding UTF-8 stay in Utf8.h. A character's class is
// judged on its first code point. Pure functions, safe from any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellarion {

// The extended grapheme clusters of the text, in order, each as UTF-8.
// Ill-formed UTF-8 reads as U+FFFD.
std::vector<std::string> graphemeClusters(std::string_view text);
// Their number.
std::size_t graphemeCount(std::string_view text);

// The grapheme clusters of well-formed UTF-8, each the exact bytes it takes in
// the text; nothing for text that is not well-formed UTF-8.
std::optional<std::vector<std::string>> userCharacters(std::string_view text);

// Unicode category Nd.
bool isDecimalDigitCharacter(std::string_view character);
// Unicode categories L and M.
bool isLetterCharacter(std::string_view character);
// Unicode category Zs, or the tab character.
bool isWhiteSpaceCharacter(std::string_view character);

// The text's UTF-16 code units; ill-formed UTF-8 reads as U+FFFD.
std::u16string utf16CodeUnits(std::string_view text);

// Whether the two texts are equal when letter case is ignored (Unicode's
// default case folding: "Straße" equals "STRASSE").
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace quellarion
