#pragma once

#include <string>

namespace quellarion {

// The "CFBundleName" of the host's bundle when it is text, else empty.
std::string appName();

}  // namespace quellarion
