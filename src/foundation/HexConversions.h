#pragma once

// Conversions between hexadecimal text, bytes, numbers and bits. Frames travel
// between the kit and the power supply as hexadecimal text, two characters per
// byte. Pure functions: no state, no logging. Positions count characters; the
// frames' text is ASCII, so characters are bytes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellarion {

using Bytes = std::vector<std::uint8_t>;

// The value of one hexadecimal digit of either case; -1 for any other character.
int hexDigit(char c);
// Absent for an odd length; otherwise groups of two from the start, each parsed
// as one byte; a group that does not parse is skipped.
std::optional<Bytes> hexa2Bytes(std::string_view text);
// Characters [start, end); empty when start or end is negative or beyond the
// text, or end < start.
std::string substring(std::string_view text, long start, long end);
// The whole text as one hexadecimal number (optional sign); absent for empty
// text, any other character, or a value beyond the signed 64-bit range.
std::optional<std::int64_t> hex2Decimal(std::string_view text);
// The same as hex2Decimal (a signed result despite the name).
std::optional<std::int64_t> hexToUInt(std::string_view text);
// Groups of two (an odd last character alone), each the code point of one
// character (00 gives NUL, 80-FF the Latin-1 characters, UTF-8 encoded).
// Empty when a group is not hexadecimal.
std::string hex2Ascii(std::string_view text);
// Absent for an odd length; otherwise groups of 2n characters, each one number
// of n bytes, most significant first; a group that does not parse is skipped.
// Absent as well for n < 1 and for a length that is not a multiple of 2n.
std::optional<std::vector<std::uint64_t>> hexToDecimal(std::string_view text, int byNumberOfBytes);
// The character at offset (0-based), as text; empty outside the text.
std::string characterAt(std::string_view text, long offset);

// dataFromHexString(): empty (present) for fewer than two characters; otherwise
// count/2 groups (an odd last character ignored); absent when a group fails.
std::optional<Bytes> dataFromHexString(std::string_view text);

// The low 32 bits, most significant byte first.
Bytes toByteArray(std::int64_t value);

// Lower-case two-digit hexadecimal text of the bytes.
std::string toHexString(const Bytes& bytes);

enum class Bit : std::uint8_t { zero = 0, one = 1 };
std::string text(Bit bit);
std::optional<Bit> bitFromRawValue(std::uint8_t raw);
// Eight bits, index 0 the least significant.
std::vector<Bit> bits(std::uint8_t byte);

class BinaryBit {
  public:
    enum class Bit : std::uint8_t { zero = 0, one = 1 };
    static std::string text(Bit bit);
    static std::optional<Bit> fromRawValue(std::uint8_t raw);

    // ceil(n/8) bytes; bit i sets 2^(7 - i mod 8) of byte i/8.
    static Bytes bitsToBytes(const std::vector<Bit>& bits);
    // "0" gives zero, every other character one.
    static std::vector<Bit> getBitsFrom(std::string_view text);
    // 16 bits (or more for values above 65535), most significant first;
    // negative numbers as the low 16 bits of their two's complement.
    static std::vector<Bit> getBitsSequence(std::int64_t fromDecimalNumber);
};

}  // namespace quellarion
