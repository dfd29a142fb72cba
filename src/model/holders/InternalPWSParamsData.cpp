/*
 * Collects the settings of a robot's power supply and writes those the robot supports for the
 * host. Construction sets the time zone and the clock, and createModel turns feature bits into the
 * quick-mode buttons. The plain toDict writes the basic values; the overload with features builds
 * on it and adds quick modes, weekly timer and delay where the feature tree has them.
 * checkAnyDataChange compares two such snapshots.
 */
#include "model/holders/InternalPWSParamsData.h"

#include <array>
#include <chrono>
#include <utility>

#include "model/features/RobotFeatures.h"
#include "model/time/RobotTimeZoneStore.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

// The buttons in list order with the bit of the feature byte that enables each.
constexpr std::array<std::pair<QuickModeType, std::size_t>, 7> kQuickModeBits{{
    {QuickModeType::delay, 3},
    {QuickModeType::floorOnly, 5},
    {QuickModeType::fastMode, 6},
    {QuickModeType::pickupMode, 7},
    {QuickModeType::weeklyTimerOne, 0},
    {QuickModeType::weeklyTimerTwo, 1},
    {QuickModeType::weeklyTimerThree, 2},
}};

// Whether a sub-feature of the PWS feature offers a button. The weekly buttons
// are matched by the sub-feature's id, which completed copies carry too.
bool offers(const Feature& sub, QuickModeType type) {
    // A sub-feature without an id never matches a weekly button, as the id is checked before it is
    // read.
    auto byId = [&](SubFeatureType weekly) { return sub.id && *sub.id == rawValue(weekly); };
    auto byType = [&](SubFeatureType kind) { return sub.subFeatureType == kind; };
    switch (type) {
        case QuickModeType::weeklyTimerOne:
            return byId(SubFeatureType::pws_features_weekly_every_day);
        case QuickModeType::weeklyTimerTwo:
            return byId(SubFeatureType::pws_features_weekly_every_2nd_day);
        case QuickModeType::weeklyTimerThree:
            return byId(SubFeatureType::pws_features_weekly_every_3rd_day);
        case QuickModeType::floorOnly:
            return byType(SubFeatureType::pws_featuress_floor_only);
        case QuickModeType::fastMode:
            return byType(SubFeatureType::pws_features_fast_clean);
        case QuickModeType::pickupMode:
            return byType(SubFeatureType::pws_features_pickup_mode);
        case QuickModeType::delay:
            return byType(SubFeatureType::pws_features_delay);
        // No sub-feature offers this button, so a mode of this type is dropped from the filtered
        // list.
        case QuickModeType::fbiIndicator:
            return false;
    }
    return false;
}

// Compares the contents, so two separate but equal timers are no change. Two absent timers are
// equal, while one absent timer is a difference.
bool sameWeekly(const std::shared_ptr<WeeklyModel>& mine,
                const std::shared_ptr<WeeklyModel>& theirs) {
    if (!mine || !theirs) {
        return !mine && !theirs;
    }
    return mine->isEqual(*theirs);
}

}  // namespace

InternalPWSParamsData::InternalPWSParamsData() {
    robotTimeZone = RobotTimeZoneStore::zoneOrDeviceOffset();
    auto calendar = platform::Runtime::current().layer<platform::DeviceCalendar>();
    const auto now = calendar->now();
    const auto sinceEpoch =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
    // The result is local wall-clock time in seconds: the epoch seconds plus the device's zone
    // offset at that moment. The offset comes from the device calendar and not from robotTimeZone.
    systemTime = static_cast<std::int64_t>(sinceEpoch.count() + calendar->zoneOffset(now).count());
}

// The highest index used is 7, so at least eight bits are needed. An absent or shorter input
// leaves the earlier buttons in place.
void InternalPWSParamsData::createModel(const std::optional<std::vector<Bit>>& fromData) {
    if (!fromData || fromData->size() < 8) {
        return;
    }
    std::vector<QuickModeFeatureModel> modes;
    modes.reserve(kQuickModeBits.size());
    for (const auto& [type, bit] : kQuickModeBits) {
        // The list follows the table's order, not the bit order. If only element 5 is one,
        // floorOnly, the second button, is on and the other six are listed as off.
        modes.emplace_back(type, (*fromData)[bit] == Bit::one);
    }
    // The list is built aside and replaces the old one as a whole, so repeated calls do not add
    // up.
    quickModesModel = std::move(modes);
}

// systemTime is compared too, so snapshots whose clocks differ by one second count as changed even
// when the other fields match.
bool InternalPWSParamsData::checkAnyDataChange(const InternalPWSParamsData& data) const {
    return robotTimeZone != data.robotTimeZone || quickModesModel != data.quickModesModel ||
           !sameWeekly(weeklyModel, data.weeklyModel) || delayModel != data.delayModel ||
           robotCurrentWifiNetwork != data.robotCurrentWifiNetwork ||
           pwsSWVersion != data.pwsSWVersion || systemTime != data.systemTime;
}

// The network key is left out when there is no network, instead of being set to Null.
ValueMap InternalPWSParamsData::toDict() const {
    ValueMap dict;
    dict.set("robotTimeZone", Value(robotTimeZone));
    if (robotCurrentWifiNetwork) {
        dict.set("robotCurrentWifiNetwork", Value(*robotCurrentWifiNetwork));
    }
    dict.set("pwsSWVersion", Value(pwsSWVersion));
    return dict;
}

ValueMap InternalPWSParamsData::toDict(const std::shared_ptr<RobotFeatures>& robotFeatures) const {
    ValueMap dict = toDict();
    // Without features there is nothing to check support against, so only the basic values are
    // returned.
    if (!robotFeatures) {
        return dict;
    }
    // No result leaves the key out, while an empty list is still written, so the host can tell a
    // missing feature from one without buttons.
    if (auto quickModes = filterQuickModesByRobotFeatures(robotFeatures)) {
        dict.set("quickModesModel", Value(std::move(*quickModes)));
    }
    // Only the presence of the weekly sub-features is tested here, not what they contain; the
    // delay below is handled the same way.
    if (robotFeatures->getSubFeatures(FeatureType::weekly) && weeklyModel) {
        dict.set("weeklyModel", Value(weeklyModel->toDict()));
    }
    if (robotFeatures->getSubFeatures(FeatureType::delay) && delayModel) {
        dict.set("delayModel", Value(delayModel->toDict()));
    }
    return dict;
}

// Keeps the order of quickModesModel, and keeps offered buttons that are switched off, because the
// filter looks at the type and not at the state.
std::optional<ValueList> InternalPWSParamsData::filterQuickModesByRobotFeatures(
    const std::shared_ptr<RobotFeatures>& robotFeatures) const {
    if (!robotFeatures) {
        return std::nullopt;
    }
    const auto subs = robotFeatures->getSubFeatures(FeatureType::pws_features);
    if (!subs) {
        return std::nullopt;
    }
    ValueList result;
    // The feature exists but no buttons have been set yet, which gives an empty list rather than
    // no result.
    if (!quickModesModel) {
        return result;
    }
    for (const auto& mode : *quickModesModel) {
        // A button without a type cannot be matched to a sub-feature, and offers needs the value.
        if (!mode.type) {
            continue;
        }
        for (const auto& sub : *subs) {
            // One entry per button, however often the tree lists its sub-feature.
            if (sub && offers(*sub, *mode.type)) {
                result.push_back(Value(mode.toDict()));
                break;
            }
        }
    }
    return result;
}

}  // namespace quellarion
