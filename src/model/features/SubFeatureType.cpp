/*
 * Translates sub-feature types to server ids and case names, and ids back to types, through one
 * constant table scanned from the top. The sub-features of all parents share this flat table, so
 * an id is resolved without knowing its parent. A type without a row yields an empty string, an id
 * without a row yields nullopt.
 */
#include "model/features/SubFeatureType.h"

#include <array>

namespace quellarion {

namespace {

// The views point at string literals, which live for the whole run, so a row owns no memory and
// the table can be constexpr.
struct Row {
    SubFeatureType type;
    std::string_view raw;
    std::string_view name;
};

// #caseName turns the enumerator's spelling into the name column, so enum and name cannot drift
// apart, but renaming a case also changes what name() returns. For example, (smart_weekly, "31")
// becomes the row {SubFeatureType::smart_weekly, "31", "smart_weekly"}.
#define QUELLARION_SUB_FEATURE(caseName, raw) \
    { SubFeatureType::caseName, raw, #caseName }

// Ids have to stay distinct, since the first matching row wins. They follow no single numeric
// pattern: cleaning_mode_regular is "291" and cleaning_mode_ticTac is "-1", so an id cannot be
// computed from the enum and each new case needs a row.
constexpr std::array<Row, 37> kRows{{
    QUELLARION_SUB_FEATURE(basic_FBI, "131"),
    QUELLARION_SUB_FEATURE(advanced_FBI, "132"),
    QUELLARION_SUB_FEATURE(full_not_full_FBI, "133"),
    QUELLARION_SUB_FEATURE(regular_led_setting, "111"),
    QUELLARION_SUB_FEATURE(smart_led_setting, "113"),
    QUELLARION_SUB_FEATURE(smart_weekly, "31"),
    QUELLARION_SUB_FEATURE(regular_weekly, "32"),
    QUELLARION_SUB_FEATURE(quick_weekly, "33"),
    QUELLARION_SUB_FEATURE(smart_delay, "51"),
    QUELLARION_SUB_FEATURE(regular_delay, "52"),
    QUELLARION_SUB_FEATURE(quick_delay, "53"),
    QUELLARION_SUB_FEATURE(history_basic, "121"),
    QUELLARION_SUB_FEATURE(history_advances, "122"),
    QUELLARION_SUB_FEATURE(history_upload_data_via_ble, "123"),
    QUELLARION_SUB_FEATURE(manualDrive_regular, "91"),
    QUELLARION_SUB_FEATURE(manualDrive_smart, "92"),
    QUELLARION_SUB_FEATURE(pws_features_delay, "141"),
    QUELLARION_SUB_FEATURE(pws_features_weekly_every_day, "142"),
    QUELLARION_SUB_FEATURE(pws_features_weekly_every_2nd_day, "143"),
    QUELLARION_SUB_FEATURE(pws_features_weekly_every_3rd_day, "144"),
    QUELLARION_SUB_FEATURE(pws_featuress_floor_only, "145"),
    QUELLARION_SUB_FEATURE(pws_features_fast_clean, "146"),
    QUELLARION_SUB_FEATURE(pws_features_pickup_mode, "147"),
    QUELLARION_SUB_FEATURE(pickup_regular, "201"),
    QUELLARION_SUB_FEATURE(temperature_sub_feature, "301"),
    QUELLARION_SUB_FEATURE(in_out_water_sub_feature, "401"),
    QUELLARION_SUB_FEATURE(cleaning_mode_allSurfaces, "21"),
    QUELLARION_SUB_FEATURE(cleaning_mode_fast, "22"),
    QUELLARION_SUB_FEATURE(cleaning_mode_floorOnly, "23"),
    QUELLARION_SUB_FEATURE(cleaning_mode_waterLine, "24"),
    QUELLARION_SUB_FEATURE(cleaning_mode_ultraClean, "25"),
    QUELLARION_SUB_FEATURE(cleaning_mode_wallsOnly, "26"),
    QUELLARION_SUB_FEATURE(cleaning_mode_cove, "27"),
    QUELLARION_SUB_FEATURE(cleaning_mode_spot, "28"),
    QUELLARION_SUB_FEATURE(cleaning_mode_custom, "29"),
    QUELLARION_SUB_FEATURE(cleaning_mode_regular, "291"),
    QUELLARION_SUB_FEATURE(cleaning_mode_ticTac, "-1"),
}};

#undef QUELLARION_SUB_FEATURE

// A linear scan, so the order of the rows need not follow the order of the enum.
const Row* rowOf(SubFeatureType type) {
    for (const auto& row : kRows) {
        if (row.type == type) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

std::string rawValue(SubFeatureType type) {
    const Row* row = rowOf(type);
    return row ? std::string(row->raw) : std::string();
}

// The whole text has to match: "2" does not find "21", and neither does "021".
std::optional<SubFeatureType> subFeatureTypeFromRawValue(std::string_view raw) {
    for (const auto& row : kRows) {
        if (row.raw == raw) {
            return row.type;
        }
    }
    return std::nullopt;
}

std::string name(SubFeatureType type) {
    const Row* row = rowOf(type);
    return row ? std::string(row->name) : std::string();
}

}  // namespace quellarion
