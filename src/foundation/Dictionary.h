#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "quellarion/StatusDictionary.h"
#include "quellarion/Value.h"

namespace quellarion {

// merge(dict:) on a host dictionary: every entry of other is copied into into;
// an entry without a value is copied as such (the key stays present).
void merge(ValueMap& into, const ValueMap& other);

// The characters allowed in a URL query, less "&" and "+".
bool isQueryValueAllowed(unsigned char c);
// Percent-encodes every byte outside queryValueAllowed (UTF-8 bytes each
// encoded). Absent when the text is not valid UTF-8 (it cannot be encoded).
std::optional<std::string> percentEncodeQueryValue(std::string_view value);

// The "CFBundleName" of the host's bundle when it is text, else empty.
std::string appName();

// Reads text as a date with a date-formatter pattern: yyyy, MM, dd, HH, mm, ss,
// S.. (fractions of a second), Z (a zone: "Z", +hhmm or +hh:mm) and literal
// characters, 'quoted' text included ('' is an apostrophe). Without a zone in
// the text the date is in the device's zone. Absent when the text does not
// match the whole pattern, for an impossible date, and for any other pattern
// letter.
std::optional<std::chrono::system_clock::time_point> getDate(std::string_view from,
                                                             std::string_view format);

// The text with every character outside
// "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLKMNOPQRSTUVWXYZ1234567890+-=().!_/" removed.
std::string clean(std::string_view text);

}  // namespace quellarion
