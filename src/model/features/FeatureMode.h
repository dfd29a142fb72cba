#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// For which kind of robot a feature is meant.
enum class FeatureMode { smart, regular, both };

// "Smart" (capital S), "regular", "both".
std::string rawValue(FeatureMode mode);
// Exact, case-sensitive match of a raw text.
std::optional<FeatureMode> featureModeFromRawValue(std::string_view raw);

}  // namespace quellarion
