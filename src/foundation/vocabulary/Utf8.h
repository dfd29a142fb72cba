#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellarion {

// The kit's one UTF-8 helper: checking, decoding and encoding. Characters as a
// user sees them (grapheme clusters) are Graphemes.h's.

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

// One code point as UTF-8; empty for a surrogate or a value above U+10FFFF.
std::string utf8FromCodePoint(char32_t codePoint);

}  // namespace quellarion
