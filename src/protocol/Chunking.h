#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace quellarion {

// Consecutive pieces of exactly `into` elements, in order: nothing when the
// count is not a multiple of `into` (or `into` is 0); an empty list gives an
// empty list of pieces. The byte parsers rely on every piece being whole.
template <class T>
std::optional<std::vector<std::vector<T>>> chunked(const std::vector<T>& items, std::size_t into) {
    if (into == 0 || items.size() % into != 0) {
        return std::nullopt;
    }
    std::vector<std::vector<T>> pieces;
    pieces.reserve(items.size() / into);
    for (std::size_t start = 0; start < items.size(); start += into) {
        pieces.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start),
                            items.begin() + static_cast<std::ptrdiff_t>(start + into));
    }
    return pieces;
}

// Consecutive pieces of `into` elements, in order, the last piece shorter when
// the count is not a multiple of `into`: 10 elements into 3 give 3, 3, 3 and 1.
// An `into` of 0 gives the whole list as one piece (or no piece when it is
// empty), so no element is ever lost.
template <class T>
std::vector<std::vector<T>> chunkedWithShorterTail(const std::vector<T>& items, std::size_t into) {
    std::vector<std::vector<T>> pieces;
    if (items.empty()) {
        return pieces;
    }
    if (into == 0) {
        pieces.push_back(items);
        return pieces;
    }
    for (std::size_t start = 0; start < items.size(); start += into) {
        const std::size_t end = start + into < items.size() ? start + into : items.size();
        pieces.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start),
                            items.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return pieces;
}

}  // namespace quellarion
