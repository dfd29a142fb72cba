#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace quellarion::detail {

// An enumeration's raw texts: one row per case. The one lookup in each
// direction for every enumeration with text raw values.
template <class E, std::size_t N>
using RawValueTable = std::array<std::pair<E, std::string_view>, N>;

// The raw text of a case; nothing for a case without a row.
template <class E, std::size_t N>
constexpr std::optional<std::string_view> rawTextOf(const RawValueTable<E, N>& table, E value) {
    for (const auto& [candidate, text] : table) {
        if (candidate == value) {
            return text;
        }
    }
    return std::nullopt;
}

// The case of a raw text, compared exactly; nothing for any other text.
template <class E, std::size_t N>
constexpr std::optional<E> caseOfRawText(const RawValueTable<E, N>& table, std::string_view text) {
    for (const auto& [value, candidate] : table) {
        if (candidate == text) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace quellarion::detail
