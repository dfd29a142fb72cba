/*
 * Splits UTF-8 text into grapheme clusters and classifies characters through ICU, whose break
 * iterator is given UTF-16 here. The text is converted to UTF-16, the iterator finds the
 * boundaries, and each piece between two boundaries is converted back. Ill-formed bytes become
 * U+FFFD on the way, so the exact bytes survive only for text that is checked first. A failed
 * conversion or iterator gives an empty result, not an error.
 */
#include "foundation/vocabulary/Graphemes.h"

#include "foundation/vocabulary/Utf8.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <memory>

namespace quellarion {

namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

std::string toUtf8(const char16_t* units, std::size_t count) {
    if (count == 0) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // With no buffer and a capacity of 0 this call only measures: ICU stores the needed length and
    // reports U_BUFFER_OVERFLOW_ERROR, which is the expected outcome and not a failure.
    u_strToUTF8WithSub(nullptr, 0, &length, reinterpret_cast<const UChar*>(units),
                       static_cast<int32_t>(count), 0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return {};
    }
    std::string out(static_cast<std::size_t>(length), '\0');
    // ICU functions return at once when status already holds a failure, so the overflow from the
    // measuring call must be cleared before the real one.
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), length, nullptr, reinterpret_cast<const UChar*>(units),
                       static_cast<int32_t>(count), 0xFFFD, nullptr, &status);
    // The buffer has no room for a terminator; ICU reports that as a warning, which U_FAILURE does
    // not count.
    return U_FAILURE(status) ? std::string() : out;
}

// The first code point of a character; none for empty text.
bool firstCodePoint(std::string_view character, UChar32& codePoint) {
    if (character.empty()) {
        return false;
    }
    int32_t offset = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset,
            static_cast<int32_t>(character.size()), codePoint);
    // U8_NEXT yields a negative value for an ill-formed sequence; it is then classed as U+FFFD.
    if (codePoint < 0) {
        codePoint = 0xFFFD;
    }
    return true;
}

}  // namespace

std::u16string utf16CodeUnits(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()),
                         0xFFFD, nullptr, &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
        return {};
    }
    // Same two steps as toUtf8(): measure, then fill a string of exactly that length.
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), length, nullptr, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    return U_FAILURE(status) ? std::u16string() : out;
}

std::vector<std::string> graphemeClusters(std::string_view text) {
    std::vector<std::string> clusters;
    const std::u16string units = utf16CodeUnits(text);
    if (units.empty()) {
        return clusters;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The iterator refers to the buffer of units without copying it, so units must stay alive and
    // unchanged until the iterator is closed.
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()),
                  static_cast<int32_t>(units.size()), &status));
    if (U_FAILURE(status) || !iterator) {
        return clusters;
    }
    // Offsets count UTF-16 units. For "e", U+0301, "x" the boundaries are 0, 2 and 3, which gives
    // the clusters [0, 2) and [2, 3).
    int32_t start = ubrk_first(iterator.get());
    for (int32_t end = ubrk_next(iterator.get()); end != UBRK_DONE;
         start = end, end = ubrk_next(iterator.get())) {
        clusters.push_back(toUtf8(units.data() + start, static_cast<std::size_t>(end - start)));
    }
    return clusters;
}

std::size_t graphemeCount(std::string_view text) {
    return graphemeClusters(text).size();
}

std::optional<std::vector<std::string>> userCharacters(std::string_view text) {
    // Well-formed UTF-8 converts to UTF-16 and back unchanged, so the clusters
    // are the text's own bytes.
    if (!isValidUtf8(text)) {
        return std::nullopt;
    }
    return graphemeClusters(text);
}

bool isDecimalDigitCharacter(std::string_view character) {
    UChar32 c = 0;
    return firstCodePoint(character, c) && u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

bool isLetterCharacter(std::string_view character) {
    UChar32 c = 0;
    // The mask has one bit per general category, so a single test covers all of L and M.
    return firstCodePoint(character, c) && (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

bool isWhiteSpaceCharacter(std::string_view character) {
    UChar32 c = 0;
    // Tab is a control character, not a space separator, so it needs its own test; line breaks are
    // control characters too and stay out.
    return firstCodePoint(character, c) && (c == '\t' || u_charType(c) == U_SPACE_SEPARATOR);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    const std::u16string left = utf16CodeUnits(a);
    const std::u16string right = utf16CodeUnits(b);
    UErrorCode status = U_ZERO_ERROR;
    // Folding can change the length, so the sizes are not compared first. No normalization is
    // done: a precomposed "é" differs from "e" with a combining accent.
    const int order =
        u_strCaseCompare(left.data(), static_cast<int32_t>(left.size()), right.data(),
                         static_cast<int32_t>(right.size()), U_FOLD_CASE_DEFAULT, &status);
    return U_SUCCESS(status) && order == 0;
}

}  // namespace quellarion
