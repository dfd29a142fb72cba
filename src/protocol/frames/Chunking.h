#pragma once

#include <cstddef>
#include <optional>
#include <vector>

namespace quellarion {

// Consecutive chunks of exactly `into` elements, in order: nothing when the
// count is not a multiple of `into` (or `into` is 0); an empty list gives an
// empty list of chunks. The byte parsers rely on every chunk being whole.
template <class T>
std::optional<std::vector<std::vector<T>>> chunked(const std::vector<T>& items, std::size_t into) {
    if (into == 0 || items.size() % into != 0) {
        return std::nullopt;
    }
    std::vector<std::vector<T>> chunks;
    chunks.reserve(items.size() / into);
    for (std::size_t start = 0; start < items.size(); start += into) {
        chunks.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start),
                            items.begin() + static_cast<std::ptrdiff_t>(start + into));
    }
    return chunks;
}

// Consecutive chunks of `into` elements, in order, the last chunk shorter when
// the count is not a multiple of `into`: 10 elements into 3 give 3, 3, 3 and 1.
// An `into` of 0 gives the whole list as one chunk (or no chunk when it is
// empty), so no element is ever lost.
template <class T>
std::vector<std::vector<T>> chunkedWithShorterTail(const std::vector<T>& items, std::size_t into) {
    std::vector<std::vector<T>> chunks;
    if (items.empty()) {
        return chunks;
    }
    if (into == 0) {
        chunks.push_back(items);
        return chunks;
    }
    for (std::size_t start = 0; start < items.size(); start += into) {
        const std::size_t end = start + into < items.size() ? start + into : items.size();
        chunks.emplace_back(items.begin() + static_cast<std::ptrdiff_t>(start),
                            items.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return chunks;
}

}  // namespace quellarion
