/*
 * Converts a feature mode to its text and back; parsing compares the input with the texts the
 * switch produces, so both directions share one spelling, and "smart" in lower case gives nullopt.
 */
#include "model/features/FeatureMode.h"

namespace quellarion {

std::string rawValue(FeatureMode mode) {
    switch (mode) {
        case FeatureMode::smart:
            return "Smart";
        case FeatureMode::regular:
            return "regular";
        case FeatureMode::both:
            return "both";
    }
    return "both";
}

std::optional<FeatureMode> featureModeFromRawValue(std::string_view raw) {
    for (FeatureMode mode : {FeatureMode::smart, FeatureMode::regular, FeatureMode::both}) {
        if (rawValue(mode) == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

}  // namespace quellarion
