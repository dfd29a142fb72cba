#pragma once

#include <string>

namespace quellarion {

// The host application's name: the setting (QuellarionSettings::appName) when
// given, else the "CFBundleName" of the host's bundle when it is text, else empty.
std::string appName();

}  // namespace quellarion
