/*
 * Escapes text byte by byte for use as a query value, after checking the whole text as UTF-8, so a
 * failing input yields no partial result.
 */
#include "foundation/QueryEncoding.h"

#include "foundation/vocabulary/Utf8.h"

namespace quellarion {

bool isQueryValueAllowed(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    // "%" is not in the list, so text that is already encoded gets encoded again: "%20" becomes
    // "%2520".
    switch (c) {
        // unreserved
        case '-':
        case '.':
        case '_':
        case '~':
        // sub-delimiters, less "&" and "+"
        case '!':
        case '$':
        case '\'':
        case '(':
        case ')':
        case '*':
        case ',':
        case ';':
        case '=':
        // the rest of a query's own characters
        case ':':
        case '@':
        case '/':
        case '?':
            return true;
        default:
            return false;
    }
}

std::optional<std::string> percentEncodeQueryValue(std::string_view value) {
    if (!isValidUtf8(value)) {
        return std::nullopt;
    }
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (char ch : value) {
        // Where char is signed, a byte above 0x7F would be negative, and the shift below would
        // give a negative index into kDigits.
        const auto c = static_cast<unsigned char>(ch);
        if (isQueryValueAllowed(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first: a space, 0x20, gives "%20".
            out.push_back(kDigits[c >> 4]);
            out.push_back(kDigits[c & 0x0F]);
        }
    }
    return out;
}

}  // namespace quellarion
