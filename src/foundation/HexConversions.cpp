/*
 * Converts between hexadecimal text and numbers, bytes, characters and bits, without shared
 * mutable state. Most parsing goes through parseHexNumber(), with parseUnsigned() adding an upper
 * bound and parseByte() narrowing that to one byte. The public functions differ in how they treat
 * an unreadable group: hexa2Bytes() and hexToDecimal() leave it out, dataFromHexString() returns
 * nothing, and hex2Ascii() returns empty text. Bit order differs too: bits() starts with the
 * lowest bit, the BinaryBit functions with the highest.
 */
#include "foundation/HexConversions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "foundation/vocabulary/Utf8.h"

namespace quellarion {

namespace {

// The value of each character as a hexadecimal digit of either case; -1 for
// any other character.
constexpr std::array<std::int8_t, 256> kDigitValues = [] {
    // Filled at compile time, starting from -1 everywhere so that only the 22 digit characters
    // need setting.
    std::array<std::int8_t, 256> values{};
    for (auto& v : values) {
        v = -1;
    }
    for (int i = 0; i < 10; ++i) {
        values['0' + i] = static_cast<std::int8_t>(i);
    }
    for (int i = 0; i < 6; ++i) {
        values['a' + i] = static_cast<std::int8_t>(10 + i);
        values['A' + i] = static_cast<std::int8_t>(10 + i);
    }
    return values;
}();

int digitValue(char c) {
    // The cast matters where char is signed: a byte from 0x80 up would otherwise be a negative
    // index.
    return kDigitValues[static_cast<unsigned char>(c)];
}

}  // namespace

int hexDigit(char c) {
    return digitValue(c);
}

namespace {

// The sign is kept apart so the magnitude can use all 64 bits and callers can apply their own
// range.
struct SignedMagnitude {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

// An optional leading sign, then at least one hexadecimal digit of either case.
// Absent for anything else or for a magnitude beyond 64 bits.
std::optional<SignedMagnitude> parseHexNumber(std::string_view text) {
    SignedMagnitude out;
    std::size_t i = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        out.negative = text[0] == '-';
        i = 1;
    }
    // Covers both empty text and a sign with nothing after it.
    if (i >= text.size()) {
        return std::nullopt;
    }
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i]);
        if (d < 0) {
            return std::nullopt;
        }
        // Tested before the shift, which would push the top four bits out of a larger value.
        // Leading zeros never trigger it, so the length of the text is not limited.
        if (out.magnitude > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            return std::nullopt;
        }
        out.magnitude = (out.magnitude << 4) | static_cast<std::uint64_t>(d);
    }
    return out;
}

// An unsigned number no larger than max; a minus sign is accepted before zero only.
std::optional<std::uint64_t> parseUnsigned(std::string_view text, std::uint64_t max) {
    const auto n = parseHexNumber(text);
    if (!n) {
        return std::nullopt;
    }
    // "-0" is therefore 0, while "-1" is absent.
    if (n->negative) {
        if (n->magnitude != 0) {
            return std::nullopt;
        }
        return 0;
    }
    if (n->magnitude > max) {
        return std::nullopt;
    }
    return n->magnitude;
}

std::optional<std::uint8_t> parseByte(std::string_view text) {
    const auto v = parseUnsigned(text, 0xFF);
    if (!v) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(*v);
}

}  // namespace

std::optional<Bytes> hexa2Bytes(std::string_view text) {
    // An odd length is refused outright, but an unreadable pair is merely left out: "01zz03" gives
    // the bytes 1 and 3. The result can thus be shorter than half the text.
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        if (const auto b = parseByte(text.substr(i, 2))) {
            out.push_back(*b);
        }
    }
    return out;
}

// Takes the half-open range from start to end, in bytes: "abcdef" with 2 and 4 gives "cd". A range
// that does not fit the text gives an empty string instead of being clipped.
std::string substring(std::string_view text, long start, long end) {
    const auto count = static_cast<long>(text.size());
    if (start < 0 || end < 0 || start > count || end > count || end < start) {
        return {};
    }
    return std::string(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::optional<std::int64_t> hex2Decimal(std::string_view text) {
    const auto n = parseHexNumber(text);
    if (!n) {
        return std::nullopt;
    }
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!n->negative) {
        if (n->magnitude > kMax) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(n->magnitude);
    }
    // The negative side reaches one further than the positive, so a magnitude of 2^63 is still
    // valid here.
    if (n->magnitude > kMax + 1) {
        return std::nullopt;
    }
    // Handled separately because 2^63 does not fit a signed 64-bit integer and so cannot be cast
    // and then negated.
    if (n->magnitude == kMax + 1) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return -static_cast<std::int64_t>(n->magnitude);
}

// The result is signed despite the name: "-A" gives -10, just as in hex2Decimal().
std::optional<std::int64_t> hexToUInt(std::string_view text) {
    return hex2Decimal(text);
}

std::string hex2Ascii(std::string_view text) {
    std::string out;
    out.reserve(text.size());  // room for two UTF-8 bytes per character
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // An odd final character is a group of its own (substr clips it).
        const auto group = text.substr(i, 2);
        // Two plain digits are decoded straight from the table. A failed lookup leaves low at -1
        // and sends the group to the slower parse below.
        const int high = group.size() == 2 ? digitValue(group[0]) : -1;
        const int low = high >= 0 ? digitValue(group[1]) : -1;
        if (low >= 0) {
            // The byte as a code point below U+0100, in UTF-8.
            const auto byte = static_cast<unsigned>(high * 16 + low);
            if (byte < 0x80) {
                out.push_back(static_cast<char>(byte));
            } else {
                // Values from 0x80 up take two UTF-8 bytes: "E9" becomes C3 A9.
                out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
                out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
            }
            continue;
        }
        // Reached by groups such as "+5" or a single last digit, which parseByte() still reads. If
        // it cannot, the text decoded so far is dropped too.
        const auto b = parseByte(group);
        if (!b) {
            // Not hexadecimal text: nothing sensible to decode.
            return {};
        }
        appendUtf8(out, *b);
    }
    return out;
}

std::optional<std::vector<std::uint64_t>> hexToDecimal(std::string_view text, int byNumberOfBytes) {
    // Requiring at least one byte also keeps the group size from being zero in the modulo below.
    if (text.size() % 2 != 0 || byNumberOfBytes < 1) {
        return std::nullopt;
    }
    const std::size_t group = static_cast<std::size_t>(byNumberOfBytes) * 2;
    if (text.size() % group != 0) {
        // A final group shorter than its size cannot be one number of n bytes.
        return std::nullopt;
    }
    std::vector<std::uint64_t> out;
    out.reserve(text.size() / group);
    for (std::size_t i = 0; i < text.size(); i += group) {
        // With two bytes per number, "00010002" gives 1 and 2. A group that is unreadable or
        // exceeds 64 bits adds no element, so positions in the result need not match positions in
        // the text.
        if (const auto v =
                parseUnsigned(text.substr(i, group), std::numeric_limits<std::uint64_t>::max())) {
            out.push_back(*v);
        }
    }
    return out;
}

// The offset counts bytes, and an offset outside the text gives an empty string.
std::string characterAt(std::string_view text, long offset) {
    if (offset < 0 || offset >= static_cast<long>(text.size())) {
        return {};
    }
    return std::string(1, text[static_cast<std::size_t>(offset)]);
}

std::optional<Bytes> dataFromHexString(std::string_view text) {
    Bytes out;
    // Rounds down, so an odd last character is ignored: "0102f" gives the bytes 1 and 2.
    const std::size_t count = text.size() / 2;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto b = parseByte(text.substr(i * 2, 2));
        if (!b) {
            return std::nullopt;
        }
        out.push_back(*b);
    }
    return out;
}

Bytes toByteArray(std::int64_t value) {
    // Keeps the low 32 bits, then writes them highest byte first: 258 becomes 0, 0, 1, 2 and -1
    // becomes four 0xFF bytes.
    const auto v = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) & 0xFFFFFFFFu);
    return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
            static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// Writes two lower-case digits per byte, leading zero included, so dataFromHexString() restores
// the same bytes.
std::string toHexString(const Bytes& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string text(Bit bit) {
    return bit == Bit::one ? "1" : "0";
}

std::optional<Bit> bitFromRawValue(std::uint8_t raw) {
    if (raw > 1) {
        return std::nullopt;
    }
    return static_cast<Bit>(raw);
}

// Always eight entries, lowest bit first: 6 gives 0, 1, 1 and then five zeros.
std::vector<Bit> bits(std::uint8_t byte) {
    std::vector<Bit> out;
    out.reserve(8);
    for (int i = 0; i < 8; ++i) {
        out.push_back(((byte >> i) & 1) != 0 ? Bit::one : Bit::zero);
    }
    return out;
}

std::string BinaryBit::text(Bit bit) {
    return bit == Bit::one ? "1" : "0";
}

std::optional<BinaryBit::Bit> BinaryBit::fromRawValue(std::uint8_t raw) {
    if (raw > 1) {
        return std::nullopt;
    }
    return static_cast<Bit>(raw);
}

Bytes BinaryBit::bitsToBytes(const std::vector<Bit>& bits) {
    // Rounds up to whole bytes and starts from zeros, so a partly filled last byte is padded on
    // the right.
    Bytes out((bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i] == Bit::one) {
            // The first bit lands in the highest position of its byte: 1, 0, 1 gives 0xA0.
            out[i / 8] |= static_cast<std::uint8_t>(1u << (7 - i % 8));
        }
    }
    return out;
}

std::vector<BinaryBit::Bit> BinaryBit::getBitsFrom(std::string_view text) {
    std::vector<Bit> out;
    out.reserve(text.size());
    for (char c : text) {
        // Any character other than '0' counts as a one; nothing is rejected.
        out.push_back(c == '0' ? Bit::zero : Bit::one);
    }
    return out;
}

std::vector<BinaryBit::Bit> BinaryBit::getBitsSequence(std::int64_t fromDecimalNumber) {
    // Negative numbers as their low 16 bits in two's complement (n + 65536 for
    // -65536..-1); numbers above 65535 keep every binary digit.
    const std::uint64_t v = fromDecimalNumber < 0
                                ? static_cast<std::uint64_t>(fromDecimalNumber) & 0xFFFFu
                                : static_cast<std::uint64_t>(fromDecimalNumber);
    std::string digits;
    // Takes bits from the low end and puts each in front, leaving the highest first. Zero produces
    // no digits here and relies on the padding below.
    for (std::uint64_t rest = v; rest != 0; rest >>= 1) {
        digits.insert(digits.begin(), (rest & 1) != 0 ? '1' : '0');
    }
    // Pads to at least 16 digits: 5 becomes thirteen zeros and 101, while 65536 keeps its 17
    // digits.
    if (digits.size() < 16) {
        digits.insert(0, 16 - digits.size(), '0');
    }
    return getBitsFrom(digits);
}

}  // namespace quellarion
