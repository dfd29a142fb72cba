#include "model/holders/SystemDataParser.h"

#include <array>
#include <cstdint>
#include <limits>

#include "foundation/HexConversions.h"
#include "foundation/TextCleaning.h"

namespace quellarion {

namespace {

enum class Decoding : std::uint8_t { number, text, errorRecord };

struct Field {
    int offset;  // bytes
    int width;   // bytes
    Decoding decoding;
};

constexpr int kErrorRecordWidth = 12;

// Fields 1 to 125; field 0 (bytes 0-7, raw text) is read before the walk, bytes
// 8-11 are not read. An error record yields seven fields.
constexpr Field N(int offset, int width) {
    return {offset, width, Decoding::number};
}
constexpr Field T(int offset, int width) {
    return {offset, width, Decoding::text};
}
constexpr Field E(int offset) {
    return {offset, kErrorRecordWidth, Decoding::errorRecord};
}

// clang-format off
constexpr std::array kLayout{
    N(12, 2), N(14, 4), N(18, 2), N(20, 2), N(22, 1), N(23, 2), N(25, 1), N(26, 2), N(28, 1),
    N(29, 1), T(30, 8), T(38, 10), T(48, 8), T(56, 8), N(64, 1), T(65, 10), N(75, 1), N(76, 1),
    N(77, 1), N(78, 1), N(79, 1), N(80, 1),
    E(81), E(93), E(105), E(117), E(129), E(141), E(153), E(165), E(177), E(189),
    N(201, 1), N(202, 1), N(203, 1), N(204, 1), N(205, 2), N(207, 2), N(209, 1), T(210, 8),
    N(218, 4), N(222, 4), N(226, 3), N(229, 1), N(230, 2), N(232, 2), T(234, 7), T(241, 15),
    T(256, 32), T(288, 12), N(300, 4), N(304, 2), T(306, 8), T(314, 6), T(320, 10), N(330, 1),
    N(331, 1), N(332, 1), N(333, 1), N(334, 2), N(336, 1), N(337, 2), N(339, 2), N(341, 2),
    N(343, 2),
};
// clang-format on

constexpr std::size_t fieldsOfLayout() {
    std::size_t count = 1;  // field 0
    for (const auto& field : kLayout) {
        count += field.decoding == Decoding::errorRecord ? 7 : 1;
    }
    return count;
}
static_assert(fieldsOfLayout() == SystemDataParser::kFieldCount);

// The offsets and widths of the seven values of an error record, in bytes.
constexpr std::array<std::array<int, 2>, 7> kErrorValues{
    {{0, 1}, {1, 2}, {3, 1}, {4, 2}, {6, 2}, {8, 2}, {10, 2}}};

// An unsigned big-endian number as decimal text; "0" for empty text, for any
// character that is not a hexadecimal digit (a sign included) and for a number
// beyond the largest signed 64-bit one.
std::string numberText(std::string_view characters) {
    if (characters.empty()) {
        return "0";
    }
    std::uint64_t value = 0;
    for (char c : characters) {
        const int digit = hexDigit(c);
        if (digit < 0 || value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
            return "0";
        }
        value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return "0";
    }
    return std::to_string(value);
}

// The characters of bytes [offset, offset + width), as substring() takes
// them (none unless the text holds them all), without a copy.
std::string_view fieldCharacters(std::string_view text, int offset, int width) {
    const auto start = static_cast<std::size_t>(2 * offset);
    const auto end = static_cast<std::size_t>(2 * (offset + width));
    return end <= text.size() ? text.substr(start, end - start) : std::string_view();
}

// The seven values of an error record, appended.
void appendErrorValues(std::vector<std::string>& values, std::string_view record) {
    for (const auto& [offset, width] : kErrorValues) {
        values.push_back(numberText(fieldCharacters(record, offset, width)));
    }
}

}  // namespace

std::vector<std::string> SystemDataParser::parseError(std::string_view record) const {
    std::vector<std::string> values;
    values.reserve(kErrorValues.size());
    appendErrorValues(values, record);
    return values;
}

std::vector<std::string> SystemDataParser::parseData(std::string_view text) const {
    std::vector<std::string> fields;
    fields.reserve(kFieldCount);
    fields.push_back(hex2Ascii(fieldCharacters(text, 0, 8)));
    for (const auto& field : kLayout) {
        const auto characters = fieldCharacters(text, field.offset, field.width);
        switch (field.decoding) {
            case Decoding::number:
                fields.push_back(numberText(characters));
                break;
            case Decoding::text:
                fields.push_back(clean(hex2Ascii(characters)));
                break;
            case Decoding::errorRecord:
                appendErrorValues(fields, characters);
                break;
        }
    }
    return fields;
}

}  // namespace quellarion
