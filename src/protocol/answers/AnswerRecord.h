#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellarion::detail {

// Reads the fields of an answer record (the hexadecimal text after the status
// byte) by byte position: byte n is text characters 2n and 2n+1. A field is
// present only when the record holds all of its bytes; a byte that is not
// hexadecimal makes its field unreadable without moving any other field.
class AnswerRecord {
  public:
    explicit AnswerRecord(std::string_view text) : m_text(text) {}

    // Number of whole bytes the record holds.
    std::size_t byteCount() const { return m_text.size() / 2; }
    bool holds(std::size_t first, std::size_t width = 1) const {
        return first + width <= byteCount();
    }

    // Byte n; nothing when missing or not hexadecimal.
    std::optional<std::uint8_t> byte(std::size_t n) const;
    // The text of bytes [first, first + width); nothing unless all are present.
    std::optional<std::string> field(std::size_t first, std::size_t width) const;
    // The bytes [first, first + width), most significant first, as one unsigned
    // number; nothing unless all are present and hexadecimal (width 1-8).
    std::optional<std::uint64_t> number(std::size_t first, std::size_t width) const;
    // The same, least significant byte first.
    std::optional<std::uint64_t> littleEndian(std::size_t first, std::size_t width) const;
    // The bytes [first, first + width) one by one; nothing unless all read.
    std::optional<std::vector<std::uint8_t>> bytes(std::size_t first, std::size_t width) const;

  private:
    std::string_view m_text;
};

// The text cut into groups of two characters from the start (an odd last
// character alone), the groups in reverse order: "0a1b" gives "1b0a".
std::string flipBytes(std::string_view fromData);

}  // namespace quellarion::detail
