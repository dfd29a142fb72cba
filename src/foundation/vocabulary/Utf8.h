#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellarion {

// The kit's one UTF-8 helper: checking, decoding, encoding, and splitting text
// into the characters a user sees. Every place that counts or cuts characters
// uses userCharacters().

// True when text is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view text);

// One code point of a text and the bytes [begin, end) it takes there.
struct Utf8CodePoint {
    char32_t value;
    std::size_t begin;
    std::size_t end;
};

// The code points of well-formed UTF-8; nothing for any other text.
std::optional<std::vector<Utf8CodePoint>> decodeUtf8(std::string_view text);

// Appends the UTF-8 form of a code point (up to U+10FFFF; surrogates are not
// characters and are left out).
void appendUtf8(std::string& out, char32_t codePoint);

// Text split into the characters a user sees: a base code point with the marks,
// variation selectors, skin-tone modifiers and tags that follow it, code points
// joined by a zero-width joiner, pairs of regional indicators and CR LF each
// count as one. Nothing for text that is not well-formed UTF-8.
std::optional<std::vector<std::string>> userCharacters(std::string_view text);

}  // namespace quellarion
