#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// The characters allowed in a URL query, less "&" and "+".
bool isQueryValueAllowed(unsigned char c);
// Percent-encodes every byte outside queryValueAllowed (UTF-8 bytes each
// encoded). Absent when the text is not valid UTF-8 (it cannot be encoded).
std::optional<std::string> percentEncodeQueryValue(std::string_view value);

}  // namespace quellarion
