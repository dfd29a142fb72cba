#pragma once

#include <string>
#include <string_view>

namespace quellarion {

// The text with every character outside
// "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLKMNOPQRSTUVWXYZ1234567890+-=().!_/" removed;
// characters are compared whole (a letter with a combining mark is removed with it).
std::string clean(std::string_view text);

}  // namespace quellarion
