#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quellarion {

// Reads text as a date with a date-formatter pattern: yyyy, MM, dd, HH, mm, ss,
// S.. (fractions of a second), Z (a zone: "Z", +hhmm or +hh:mm) and literal
// characters, 'quoted' text included ('' is an apostrophe). Without a zone in
// the text the date is in the device's zone. Absent when the text does not
// match the whole pattern, for an impossible date, and for any other pattern
// letter.
std::optional<std::chrono::system_clock::time_point> getDate(std::string_view from,
                                                             std::string_view format);

}  // namespace quellarion
