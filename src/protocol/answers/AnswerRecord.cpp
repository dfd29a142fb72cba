/*
 * Decodes hexadecimal text into bytes and numbers addressed by byte position. The multi-byte
 * readers check the whole range first and then call byte for each position, so one unreadable byte
 * makes the whole result empty. field is the exception: it returns the characters undecoded and
 * does not notice a wrong digit. The record only views the caller's text, which has to outlive it.
 */
#include "protocol/answers/AnswerRecord.h"

namespace quellarion::detail {

namespace {

std::optional<std::uint8_t> nibble(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint8_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> AnswerRecord::byte(std::size_t n) const {
    if (!holds(n)) {
        return std::nullopt;
    }
    // Both indexes are in range once holds has passed, because byteCount leaves out an odd last
    // character.
    const auto high = nibble(m_text[2 * n]);
    const auto low = nibble(m_text[2 * n + 1]);
    if (!high || !low) {
        return std::nullopt;
    }
    // The first character is the high half: "2f" gives 2 * 16 + 15 = 47.
    return static_cast<std::uint8_t>(*high * 16 + *low);
}

std::optional<std::string> AnswerRecord::field(std::size_t first, std::size_t width) const {
    if (!holds(first, width)) {
        return std::nullopt;
    }
    return std::string(m_text.substr(2 * first, 2 * width));
}

std::optional<std::vector<std::uint8_t>> AnswerRecord::bytes(std::size_t first,
                                                             std::size_t width) const {
    if (!holds(first, width)) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(width);
    for (std::size_t i = 0; i < width; ++i) {
        const auto b = byte(first + i);
        if (!b) {
            return std::nullopt;
        }
        out.push_back(*b);
    }
    return out;
}

std::optional<std::uint64_t> AnswerRecord::number(std::size_t first, std::size_t width) const {
    // Eight bytes fill the 64-bit result; a ninth would push the first one out. A width of zero is
    // refused, so that reading nothing does not look like the number 0.
    if (width < 1 || width > 8 || !holds(first, width)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        const auto b = byte(first + i);
        if (!b) {
            return std::nullopt;
        }
        // Each step moves the earlier bytes up by one: "012c" gives 1, then 1 * 256 + 44 = 300.
        value = (value << 8) | *b;
    }
    return value;
}

std::optional<std::uint64_t> AnswerRecord::littleEndian(std::size_t first,
                                                        std::size_t width) const {
    if (width < 1 || width > 8 || !holds(first, width)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    // Runs from the last byte down to the first, so "2c01" also gives 300. The test comes before
    // the decrement, so the body sees width - 1 down to 0 and never a wrapped index.
    for (std::size_t i = width; i-- > 0;) {
        const auto b = byte(first + i);
        if (!b) {
            return std::nullopt;
        }
        value = (value << 8) | *b;
    }
    return value;
}

std::string flipBytes(std::string_view fromData) {
    std::string out;
    out.reserve(fromData.size());
    std::size_t end = fromData.size();
    // Groups start at even offsets; the last group may be one character.
    std::size_t lastStart = fromData.empty() ? 0 : ((fromData.size() - 1) / 2) * 2;
    // Takes the groups from the back: "0a1b2" starts at offset 4 and gives "2", "1b", "0a". The
    // break at offset 0 keeps the unsigned start from wrapping below zero. An empty text never
    // enters the loop, as end is 0.
    for (std::size_t start = lastStart; end > 0; start -= 2) {
        out.append(fromData.substr(start, end - start));
        end = start;
        if (start == 0) {
            break;
        }
    }
    return out;
}

}  // namespace quellarion::detail
