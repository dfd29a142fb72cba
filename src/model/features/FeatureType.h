#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// The top-level features the server lists for a robot, identified by the
// server's text id.
enum class FeatureType {
    welcome,
    cleaning_mode,
    weekly,
    cycle_time,
    delay,
    pool_config,
    support,
    messages,
    manual_drive,
    settings,
    visualization_effects,
    history,
    filter_bag_indictation,
    pws_features,
    spot_clean,
    set_multiple_arias,
    chat_bot,
    store,
    pws_quick_modes_definition_via_the_App,
    pickup,
    temperature,
    in_out_water,
};

// The server's id of the feature ("1" ... "20", "30", "40").
std::string rawValue(FeatureType type);
// Exact, case-sensitive match of a server id.
std::optional<FeatureType> featureTypeFromRawValue(std::string_view raw);
// The name the host sees: the case name, except "cleaning_modes" for cleaning_mode.
std::string name(FeatureType type);

}  // namespace quellarion
