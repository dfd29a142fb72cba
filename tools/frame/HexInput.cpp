/*
 * Turns loosely written hexadecimal text into lower-case digits, and digits into a number.
 * readHexInput drops separators and stops at the first bad character, while hexValue accepts no
 * separators. Both rely on lowerDigit, so they agree on what a digit is.
 */
#include "HexInput.h"

namespace quellarion::tools {

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == ':' || c == '-' || c == ',';
}

std::optional<char> lowerDigit(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
        return c;
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<char>(c - 'A' + 'a');
    }
    return std::nullopt;
}

}  // namespace

std::string HexInputError::message(std::string_view what) const {
    // Bytes outside printable ASCII appear as numbers; the cast keeps a negative char within 0 to
    // 255.
    std::string shown = (character >= 0x20 && character < 0x7f)
                            ? std::string("'") + character + "'"
                            : "byte " + std::to_string(static_cast<unsigned char>(character));
    return std::string(what) + ": character " + std::to_string(position) + " (" + shown +
           ") is not a hexadecimal digit";
}

std::variant<HexInput, HexInputError> readHexInput(std::string_view text) {
    HexInput input;
    input.digits.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (isSeparator(c)) {
            continue;
        }
        const auto digit = lowerDigit(c);
        if (!digit) {
            // Separators count towards the position: "a:g" reports character 3.
            return HexInputError{i + 1, c};
        }
        input.digits.push_back(*digit);
    }
    return input;
}

std::optional<unsigned long long> hexValue(std::string_view digits) {
    // Fifteen digits fill at most 60 bits, so value cannot overflow; leading zeros count too.
    if (digits.empty() || digits.size() > 15) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (char c : digits) {
        const auto digit = lowerDigit(c);
        if (!digit) {
            return std::nullopt;
        }
        // "1F" gives 1, then 1 * 16 + 15 = 31.
        value =
            value * 16 + static_cast<unsigned>(*digit <= '9' ? *digit - '0' : *digit - 'a' + 10);
    }
    return value;
}

}  // namespace quellarion::tools
