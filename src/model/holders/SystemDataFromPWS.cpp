/*
 * Keeps the live state current, from single items or from another holder, and renders it for the
 * host. An item is a variant, so it reaches one field at most; both item methods hand texts to
 * applyTokens. Changes of the cloud status go through setPwsCloudStatus, because it also derives
 * the reconnect flag. The dictionary methods only read the fields, and the one that takes robot
 * features adds the cleaning modes and the filter text that suit the robot.
 */
#include "model/holders/SystemDataFromPWS.h"

#include <algorithm>

#include "model/features/RobotFeatures.h"

namespace quellarion {

namespace {

// Assigns value to field when the field is absent or differs; true when it did.
template <class T>
bool assignIfDifferent(std::optional<T>& field, const T& value) {
    // An absent field differs from any value, so the first value to arrive counts as a change even
    // if it is a default one.
    if (field && *field == value) {
        return false;
    }
    field = value;
    return true;
}
// Also serves two optionals, as in updateWithSystemObject: an absent value then clears a filled
// field and counts as a change.
template <class T>
bool assignIfDifferent(T& field, const T& value) {
    if (field == value) {
        return false;
    }
    field = value;
    return true;
}

}  // namespace

void SystemDataFromPWS::setPwsCloudStatus(std::string status) {
    // The old status must be read before the move overwrites it. The flag is worked out afresh on
    // each call, so the sequence "not connected", "connected", "connected" gives false, true,
    // false.
    const bool wasNotConnected = m_pwsCloudStatus == kCloudNotConnected;
    m_pwsCloudStatus = std::move(status);
    m_pwsChangeBackToConnectedFromDisconnected =
        wasNotConnected && m_pwsCloudStatus == kCloudConnected;
}

// Acts on texts only; both callers store the Wi-Fi signal themselves.
bool SystemDataFromPWS::applyTokens(const LiveStateItem& data) {
    if (const auto* text = std::get_if<std::string>(&data)) {
        if (*text == "DF") {
            setPwsCloudStatus(kCloudConnected);
        } else if (*text == "NDF") {
            setPwsCloudStatus(kCloudNotConnected);
        } else if (*text == "isBusy") {
            isBusy = true;
        } else if (*text == "NisBusy") {
            isBusy = false;
        }
        // Reached for an unrecognised text too: no field changes, yet updateWithObject counts it
        // as an update.
        return true;
    }
    return false;
}

void SystemDataFromPWS::setDataFromPWS(const LiveStateItem& data) {
    if (const auto* robot = std::get_if<RobotState>(&data)) {
        robotState = *robot;
    } else if (const auto* pws = std::get_if<PwsState>(&data)) {
        pwsState = *pws;
    } else if (const auto* filter = std::get_if<FilterState>(&data)) {
        filterState = *filter;
    } else if (const auto* mode = std::get_if<CleaningModeInfoModel>(&data)) {
        cleaningMode = *mode;
    } else if (const auto* cycle = std::get_if<CurrentCycleInfoModel>(&data)) {
        cleaningCycle = *cycle;
    } else if (const auto* smart = std::get_if<bool>(&data)) {
        isSmart = *smart;
    } else if (const auto* next = std::get_if<NextCycleInfoModel>(&data)) {
        nextCycle = *next;
    } else if (const auto* table = std::get_if<CleaningModeCycleTimes>(&data)) {
        // Replaces the whole table, so modes missing from the new one are dropped rather than
        // merged.
        cleaningModes = *table;
    }
    // Standing outside the chain handles nothing twice, since a variant holds one alternative and
    // neither text nor integer has a branch above. The integer and bool are separate alternatives,
    // so a signal value cannot land in isSmart.
    applyTokens(data);
    if (const auto* rssi = std::get_if<std::int64_t>(&data)) {
        wifiRSSi = *rssi;
    }
}

void SystemDataFromPWS::updateWithObject(const LiveStateItem& Object) {
    bool changed = false;
    if (const auto* robot = std::get_if<RobotState>(&Object)) {
        changed = assignIfDifferent(robotState, *robot);
    } else if (const auto* pws = std::get_if<PwsState>(&Object)) {
        changed = assignIfDifferent(pwsState, *pws);
    } else if (const auto* filter = std::get_if<FilterState>(&Object)) {
        changed = assignIfDifferent(filterState, *filter);
    } else if (const auto* mode = std::get_if<CleaningModeInfoModel>(&Object)) {
        changed = assignIfDifferent(cleaningMode, *mode);
    } else if (const auto* cycle = std::get_if<CurrentCycleInfoModel>(&Object)) {
        changed = assignIfDifferent(cleaningCycle, *cycle);
    } else if (const auto* smart = std::get_if<bool>(&Object)) {
        isSmart = *smart;
    } else if (const auto* next = std::get_if<NextCycleInfoModel>(&Object)) {
        changed = assignIfDifferent(nextCycle, *next);
    } else if (const auto* table = std::get_if<CleaningModeCycleTimes>(&Object)) {
        changed = assignIfDifferent(cleaningModes, *table);
    }
    if (applyTokens(Object)) {
        changed = true;
    }
    if (const auto* rssi = std::get_if<std::int64_t>(&Object)) {
        wifiRSSi = *rssi;
        changed = true;
    }
    // The flag is raised but not lowered here, so a later item without a change cannot hide an
    // earlier one.
    if (changed) {
        dataUpdated = true;
    }
}

bool SystemDataFromPWS::updateWithSystemObject(const SystemDataFromPWS& object) {
    bool changed = false;
    // The |= operator evaluates its right side even when changed is already true. With || the
    // first difference would stop the remaining fields from being copied.
    changed |= assignIfDifferent(robotState, object.robotState);
    changed |= assignIfDifferent(pwsState, object.pwsState);
    changed |= assignIfDifferent(filterState, object.filterState);
    changed |= assignIfDifferent(cleaningMode, object.cleaningMode);
    changed |= assignIfDifferent(cleaningCycle, object.cleaningCycle);
    changed |= assignIfDifferent(isSmart, object.isSmart);
    changed |= assignIfDifferent(nextCycle, object.nextCycle);
    changed |= assignIfDifferent(cleaningModes, object.cleaningModes);
    // An equal status must not reach the setter: a repeated "connected" would clear the reconnect
    // flag. That flag follows this holder's own transitions and is not copied from object.
    if (object.m_pwsCloudStatus != m_pwsCloudStatus && object.m_pwsCloudStatus != kCloudUnknown) {
        setPwsCloudStatus(object.m_pwsCloudStatus);
        changed = true;
    }
    changed |= assignIfDifferent(isBusy, object.isBusy);
    changed |= assignIfDifferent(wifiRSSi, object.wifiRSSi);
    // The result is only returned; dataUpdated keeps its value, unlike in updateWithObject.
    return changed;
}

ValueMap SystemDataFromPWS::toDict() const {
    ValueMap dict;
    dict.set("robotState", Value(rawValue(robotState)));
    dict.set("pwsState", Value(rawValue(pwsState)));
    dict.set("pwsCloudStatus", Value(m_pwsCloudStatus));
    // An absent optional leaves its key out instead of writing Null.
    if (cleaningMode) {
        // The regular mode stands in for the table lookup only; the key written for a missing mode
        // is "unknown".
        const CleaningModeModel mode = cleaningMode->mode.value_or(CleaningModeModel::regular);
        const std::string name =
            cleaningMode->mode ? cleaningMode->mode->getModeEnumName() : std::string("unknown");
        std::int64_t minutes = -1;
        // The cycle's own time wins over the table, and -1 remains when neither has one. For
        // example, with no mode, no cycleTime and a table giving regular 120 minutes, the entry is
        // "unknown" with 120.
        if (cleaningMode->cycleTime) {
            minutes = *cleaningMode->cycleTime;
        } else if (cleaningModes && !cleaningModes->empty()) {
            if (auto it = cleaningModes->find(mode); it != cleaningModes->end()) {
                minutes = it->second;
            }
        }
        dict.set("cleaningMode", Value(ValueMap{{name, Value(minutes)}}));
    }
    if (cleaningCycle) {
        dict.set("cleaningCycle", Value(cleaningCycle->toDict()));
    }
    dict.set("isBusy", Value(isBusy));
    if (nextCycle) {
        dict.set("nextCycle", Value(nextCycle->toDict()));
    }
    dict.set("wifiRSSI", Value(wifiRSSi));
    return dict;
}

ValueMap SystemDataFromPWS::toDict(const std::shared_ptr<RobotFeatures>& robotFeatures) const {
    ValueMap dict = toDict();
    if (!robotFeatures) {
        return dict;
    }
    // Written even when no mode passes the filter, so the key then holds an empty dictionary.
    dict.set("cleaningModes", Value(getCleaningModeDict(robotFeatures)));
    if (auto description = getFilterStateDescription(robotFeatures)) {
        dict.set("filterBagIndication", Value(*description));
    }
    return dict;
}

std::optional<CleaningModeCycleTimes> SystemDataFromPWS::filterModesBtRobotFreatures(
    const std::shared_ptr<RobotFeatures>& robotFeatures) const {
    if (!robotFeatures) {
        return std::nullopt;
    }
    const auto modes = robotFeatures->getCleaningModesArray();
    // Absent means the mode list or the table is not known; an empty table means that both are
    // known but share no mode.
    if (!modes || !cleaningModes) {
        return std::nullopt;
    }
    CleaningModeCycleTimes result;
    for (const auto& [mode, minutes] : *cleaningModes) {
        if (std::find(modes->begin(), modes->end(), mode) != modes->end()) {
            result.emplace(mode, minutes);
        }
    }
    // With the pickup feature, pickup is kept whenever the table has it, even if the mode list
    // omits it; otherwise the list alone decides. For a list of regular and a table of regular 120
    // and pickup 5, both stay with the feature and only regular without it.
    if (robotFeatures->getFeature(FeatureType::pickup)) {
        if (auto it = cleaningModes->find(CleaningModeModel::pickup); it != cleaningModes->end()) {
            result[CleaningModeModel::pickup] = it->second;
        } else {
            result.erase(CleaningModeModel::pickup);
        }
    }
    return result;
}

ValueMap SystemDataFromPWS::getCleaningModeDict(
    const std::shared_ptr<RobotFeatures>& robotFeatures) const {
    ValueMap dict;
    // An unknown table and one without matches both end as an empty dictionary, so callers that
    // need the difference must use the filter method.
    if (auto modes = filterModesBtRobotFreatures(robotFeatures)) {
        for (const auto& [mode, minutes] : *modes) {
            dict.set(mode.getModeEnumName(), Value(minutes));
        }
    }
    return dict;
}

std::optional<std::string> SystemDataFromPWS::getFilterStateDescription(
    const std::shared_ptr<RobotFeatures>& robotFeatures) const {
    if (!robotFeatures) {
        return std::nullopt;
    }
    const auto subs = robotFeatures->getSubFeatures(FeatureType::filter_bag_indictation);
    // Only the first sub-feature decides. The emptiness test has to come before front(), which is
    // undefined on an empty list.
    if (!subs || subs->empty() || !subs->front() || !subs->front()->subFeatureType) {
        return std::nullopt;
    }
    using C = FilterState::Case;
    const C state = filterState.caseValue();
    const SubFeatureType kind = *subs->front()->subFeatureType;
    const bool basic = kind == SubFeatureType::basic_FBI;
    const bool advanced = kind == SubFeatureType::advanced_FBI;
    const bool fullNotFull = kind == SubFeatureType::full_not_full_FBI;
    // Any other kind gives no text at all, not even for a full bag or a read error.
    if (!basic && !advanced && !fullNotFull) {
        return std::nullopt;
    }
    switch (state) {
        case C::full:
            return "full";
        case C::readError:
            return "fault";
        case C::notExists:
            return "not_available";
        case C::unknown:
            return "unknown";
        case C::empty:
            // This kind has no text for an empty bag, while the basic and advanced kinds do.
            if (fullNotFull) {
                return std::nullopt;
            }
            return "empty";
        // The levels between empty and full have a text for the advanced kind only: partllyFull
        // gives "partially_full" there and nothing for the basic kind.
        case C::partllyFull:
            return advanced ? std::optional<std::string>("partially_full") : std::nullopt;
        case C::gettingFull:
            return advanced ? std::optional<std::string>("getting_full") : std::nullopt;
        case C::almostFull:
            return advanced ? std::optional<std::string>("almost_full") : std::nullopt;
    }
    return std::nullopt;
}

SystemParamValue SystemDataFromPWS::getParamsByType(SystemDataParams type) const {
    switch (type) {
        case SystemDataParams::robotState:
            return robotState;
        case SystemDataParams::pwsState:
            return pwsState;
        case SystemDataParams::cleaningMode:
            // An absent field becomes a default-constructed value, the same as the final return
            // gives, so a caller cannot tell it from an unlisted selector.
            return cleaningMode ? SystemParamValue(*cleaningMode) : SystemParamValue();
        case SystemDataParams::cleaningModes:
            return cleaningModes ? SystemParamValue(*cleaningModes) : SystemParamValue();
        case SystemDataParams::isSmart:
            return isSmart;
        case SystemDataParams::nextCycle:
            return nextCycle ? SystemParamValue(*nextCycle) : SystemParamValue();
    }
    return {};
}

}  // namespace quellarion
