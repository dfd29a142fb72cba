/*
 * Decodes UTF-8 strictly into code points that carry their byte ranges; the validity check and the
 * splitting into user characters both rest on that one decoder. Splitting groups the decoded
 * points, then cuts the original text at their byte offsets, so each piece holds the text's own
 * bytes. What extends a character is decided by a fixed table of ranges. Encoding a single code
 * point is independent of the rest.
 */
#include "foundation/vocabulary/Utf8.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace quellarion {

namespace {

// Both ends are inclusive, so a single code point is written with first equal to last.
struct Range {
    char32_t first;
    char32_t last;
};

// Code points that attach to the character before them: combining marks of the
// common scripts, variation selectors, skin-tone modifiers, tags, and the
// zero-width non-joiner.
constexpr Range kExtend[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489},   {0x0591, 0x05BD},   {0x05BF, 0x05BF},   {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7},   {0x0610, 0x061A},   {0x064B, 0x065F},   {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4},   {0x06E7, 0x06E8},   {0x06EA, 0x06ED},   {0x0900, 0x0903},
    {0x093A, 0x094F}, {0x0951, 0x0957},   {0x0962, 0x0963},   {0x0981, 0x0983},   {0x09BC, 0x09D7},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF},
    {0x200C, 0x200C}, {0x20D0, 0x20FF},   {0x302A, 0x302F},   {0x3099, 0x309A},   {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0x1F3FB, 0x1F3FF}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

bool isExtend(char32_t c) {
    return std::any_of(std::begin(kExtend), std::end(kExtend),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// Kept out of kExtend because it also draws the code point after it into the character.
constexpr char32_t kZeroWidthJoiner = 0x200D;

bool isRegionalIndicator(char32_t c) {
    return c >= 0x1F1E6 && c <= 0x1F1FF;
}

}  // namespace

// All or nothing: the first bad sequence discards what was decoded so far. Empty text gives an
// empty list, not an absent one.
std::optional<std::vector<Utf8CodePoint>> decodeUtf8(std::string_view text) {
    std::vector<Utf8CodePoint> out;
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back({c, i, i + 1});
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        // The smallest code point that needs this many bytes; anything lower is an overlong form.
        std::uint32_t min = 0;
        // The high bits of the lead byte give the length, the low bits the start of the value. For
        // C3 A9, cp starts as 3 and becomes (3 << 6) | 0x29 = 0xE9.
        if ((c & 0xE0) == 0xC0) {
            length = 2;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            // A continuation byte with no lead, or a byte from 0xF8 up.
            return std::nullopt;
        }
        // Keeps the reads of the next loop inside the text when a sequence is cut short.
        if (n - i < length) {
            return std::nullopt;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                return std::nullopt;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // For example C0 80 decodes to 0, below the minimum 0x80, and F4 90 80 80 decodes to
        // 0x110000, above the last code point.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return std::nullopt;
        }
        out.push_back({cp, i, i + length});
        i += length;
    }
    return out;
}

bool isValidUtf8(std::string_view text) {
    return decodeUtf8(text).has_value();
}

// Each continuation byte takes six bits, highest first: U+20AC gives E2 82 AC. A surrogate or a
// value above U+10FFFF leaves out unchanged.
void appendUtf8(std::string& out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
            return;
        }
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

std::optional<std::vector<std::string>> userCharacters(std::string_view text) {
    const auto decoded = decodeUtf8(text);
    if (!decoded) {
        return std::nullopt;
    }
    const auto& points = *decoded;
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < points.size()) {
        const std::size_t start = points[i].begin;
        // From here on j is one past the last code point of the current character.
        std::size_t j = i + 1;
        if (points[i].value == U'\r' && j < points.size() && points[j].value == U'\n') {
            ++j;
        } else if (isRegionalIndicator(points[i].value) && j < points.size() &&
                   isRegionalIndicator(points[j].value)) {
            // Takes at most two indicators, so four in a row make two characters and an odd last
            // one stands alone.
            ++j;
        }
        // A line break takes no marks: a combining mark after it starts a character of its own.
        if (points[i].value != U'\r' && points[i].value != U'\n') {
            while (j < points.size()) {
                if (isExtend(points[j].value)) {
                    ++j;
                } else if (points[j].value == kZeroWidthJoiner) {
                    // The joiner and the code point it joins belong to this character.
                    j = std::min(j + 2, points.size());
                } else {
                    break;
                }
            }
        }
        out.emplace_back(text.substr(start, points[j - 1].end - start));
        i = j;
    }
    return out;
}

}  // namespace quellarion
