#pragma once

// Characters of text as a reader sees them: extended grapheme clusters
// (Unicode UAX #29), and the character classes the name and serial rules use.
// A character's class is judged on its first code point. Ill-formed UTF-8
// reads as U+FFFD. Pure functions, safe from any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quellarion {

// The extended grapheme clusters of the text, in order, each as UTF-8.
std::vector<std::string> graphemeClusters(std::string_view text);
// Their number.
std::size_t graphemeCount(std::string_view text);

// Unicode category Nd.
bool isDecimalDigitCharacter(std::string_view character);
// Unicode categories L and M.
bool isLetterCharacter(std::string_view character);
// Unicode category Zs, or the tab character.
bool isWhiteSpaceCharacter(std::string_view character);

// The text's UTF-16 code units.
std::u16string utf16CodeUnits(std::string_view text);
// One code point as UTF-8; empty for a surrogate or a value above U+10FFFF.
std::string utf8FromCodePoint(char32_t codePoint);

}  // namespace quellarion
