#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// The sub-features of the server's feature tree, identified by the server's
// text id. Which top-level feature carries each one is noted beside it; the
// kit does not check the parent when it reads an id.
enum class SubFeatureType {
    basic_FBI,                          // filter_bag_indictation
    advanced_FBI,                       // filter_bag_indictation
    full_not_full_FBI,                  // filter_bag_indictation
    regular_led_setting,                // visualization_effects
    smart_led_setting,                  // visualization_effects
    smart_weekly,                       // weekly
    regular_weekly,                     // weekly
    quick_weekly,                       // weekly
    smart_delay,                        // delay
    regular_delay,                      // delay
    quick_delay,                        // delay
    history_basic,                      // history
    history_advances,                   // history
    history_upload_data_via_ble,        // history
    manualDrive_regular,                // manual_drive
    manualDrive_smart,                  // manual_drive
    pws_features_delay,                 // pws_features
    pws_features_weekly_every_day,      // pws_features
    pws_features_weekly_every_2nd_day,  // pws_features
    pws_features_weekly_every_3rd_day,  // pws_features
    pws_featuress_floor_only,           // pws_features
    pws_features_fast_clean,            // pws_features
    pws_features_pickup_mode,           // pws_features
    pickup_regular,                     // pickup
    temperature_sub_feature,            // temperature
    in_out_water_sub_feature,           // in_out_water
    cleaning_mode_allSurfaces,          // cleaning_mode
    cleaning_mode_fast,
    cleaning_mode_floorOnly,
    cleaning_mode_waterLine,
    cleaning_mode_ultraClean,
    cleaning_mode_wallsOnly,
    cleaning_mode_cove,
    cleaning_mode_spot,
    cleaning_mode_custom,
    cleaning_mode_regular,
    cleaning_mode_ticTac,
};

// The server's id of the sub-feature ("131", "21", "-1", ...).
std::string rawValue(SubFeatureType type);
// Exact, case-sensitive match of a server id.
std::optional<SubFeatureType> subFeatureTypeFromRawValue(std::string_view raw);
// The case name.
std::string name(SubFeatureType type);

}  // namespace quellarion
