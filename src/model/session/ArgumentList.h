#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quellarion {

// The argument list of an outgoing command as the model's builders of outgoing
// objects receive it: values of any type, in the command's order. Each builder
// checks the length and the type of every element it reads.
using ArgumentList = std::vector<std::any>;

namespace detail {

// Element `index` of the list when the list is present, long enough and the
// element holds exactly a T; nullptr otherwise.
template <class T>
const T* argumentAs(const std::optional<ArgumentList>& list, std::size_t index) {
    if (!list || index >= list->size()) {
        return nullptr;
    }
    return std::any_cast<T>(&(*list)[index]);
}

// Element `index` as a signed integer: an int or a 64-bit integer element.
inline std::optional<std::int64_t> integerArgument(const std::optional<ArgumentList>& list,
                                                   std::size_t index) {
    if (const auto* wide = argumentAs<std::int64_t>(list, index)) {
        return *wide;
    }
    if (const auto* narrow = argumentAs<int>(list, index)) {
        return *narrow;
    }
    return std::nullopt;
}

}  // namespace detail

}  // namespace quellarion
