#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quellarion::tools {

// Hexadecimal text as a user types or pastes it: digits in either case, with
// blanks, tabs, ':', '-' or ',' between them.
struct HexInput {
    // The digits, lower-cased, separators removed.
    std::string digits;
};

// Where hexadecimal text holds something else: the 1-based position of the
// first character that is neither a digit nor a separator, and that character.
struct HexInputError {
    std::size_t position;
    char character;

    std::string message(std::string_view what) const;
};

std::variant<HexInput, HexInputError> readHexInput(std::string_view text);

// The numeric value of hexadecimal digits; nothing when empty, not hex or too long.
std::optional<unsigned long long> hexValue(std::string_view digits);

}  // namespace quellarion::tools
