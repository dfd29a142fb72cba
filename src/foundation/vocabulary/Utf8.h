#pragma once

#include <string_view>

namespace quellarion {

// True when text is well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short.
bool isValidUtf8(std::string_view text);

}  // namespace quellarion
