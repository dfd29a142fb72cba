#pragma once

#include <string>
#include <string_view>

namespace quellarion {

// The text with every character outside
// "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLKMNOPQRSTUVWXYZ1234567890+-=().!_/" removed;
// characters are compared whole (a letter with a combining mark is removed with it).
std::string clean(std::string_view text);

namespace detail {

// clean() by way of the text's grapheme clusters, for every text. clean() takes
// it only for text in which code points can join into one character; tests
// hold the two to the same result.
std::string cleanByCharacters(std::string_view text);

}  // namespace detail

}  // namespace quellarion
