/*
 * Translates feature types to server ids and host names, and ids back to types, by scanning one
 * constant table. Id and name are separate columns because neither follows from the other:
 * cleaning_mode has id "2" and name "cleaning_modes". A type without a row yields an empty string,
 * an id without a row yields nullopt.
 */
#include "model/features/FeatureType.h"

#include <array>

namespace quellarion {

namespace {

struct Row {
    FeatureType type;
    std::string_view raw;
    std::string_view name;
};

// The ids are not the enum's ordinals: after "20" they jump to "30" and "40". A new enum case
// therefore needs its own row here, with the array size raised to match.
constexpr std::array<Row, 22> kRows{{
    {FeatureType::welcome, "1", "welcome"},
    {FeatureType::cleaning_mode, "2", "cleaning_modes"},
    {FeatureType::weekly, "3", "weekly"},
    {FeatureType::cycle_time, "4", "cycle_time"},
    {FeatureType::delay, "5", "delay"},
    {FeatureType::pool_config, "6", "pool_config"},
    {FeatureType::support, "7", "support"},
    {FeatureType::messages, "8", "messages"},
    {FeatureType::manual_drive, "9", "manual_drive"},
    {FeatureType::settings, "10", "settings"},
    {FeatureType::visualization_effects, "11", "visualization_effects"},
    {FeatureType::history, "12", "history"},
    {FeatureType::filter_bag_indictation, "13", "filter_bag_indictation"},
    {FeatureType::pws_features, "14", "pws_features"},
    {FeatureType::spot_clean, "15", "spot_clean"},
    {FeatureType::set_multiple_arias, "16", "set_multiple_arias"},
    {FeatureType::chat_bot, "17", "chat_bot"},
    {FeatureType::store, "18", "store"},
    {FeatureType::pws_quick_modes_definition_via_the_App, "19",
     "pws_quick_modes_definition_via_the_App"},
    {FeatureType::pickup, "20", "pickup"},
    {FeatureType::temperature, "30", "temperature"},
    {FeatureType::in_out_water, "40", "in_out_water"},
}};

// The pointer refers to the static table, so it stays valid for the whole run; null means the type
// has no row.
const Row* rowOf(FeatureType type) {
    for (const auto& row : kRows) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::string rawValue(FeatureType type) {
    const Row* row = rowOf(type);
    return row ? std::string(row->raw) : std::string();
}

// Compares text, not numbers, so "02" does not find the row with "2".
std::optional<FeatureType> featureTypeFromRawValue(std::string_view raw) {
    for (const auto& row : kRows) {
        if (row.raw == raw) {
            return row.type;
        }
    }
    return std::nullopt;
}

std::string name(FeatureType type) {
    const Row* row = rowOf(type);
    return row ? std::string(row->name) : std::string();
}

}  // namespace quellarion
