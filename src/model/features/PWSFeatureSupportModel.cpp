/*
 * Reads, writes and compares the capabilities of a power supply, using one table for the case
 * names in both directions. Reading is tolerant: a bad or missing field falls back to a default
 * instead of rejecting the entry.
 */
#include "model/features/PWSFeatureSupportModel.h"

#include "model/enums/RawValueTable.h"

namespace quellarion {

namespace {

// unknown has a row of its own, so an entry of that type survives being written by toDict and read
// back.
constexpr detail::RawValueTable<PwsFeatureSupportType, 6> kRawTexts{{
    {PwsFeatureSupportType::networkSensing, "networkSensing"},
    {PwsFeatureSupportType::inWat, "inWat"},
    {PwsFeatureSupportType::cellular, "cellular"},
    {PwsFeatureSupportType::OTA, "OTA"},
    {PwsFeatureSupportType::PSC, "PSC"},
    {PwsFeatureSupportType::unknown, "unknown"},
}};

}  // namespace

std::string rawValue(PwsFeatureSupportType type) {
    return std::string(detail::rawTextOf(kRawTexts, type).value_or("unknown"));
}

std::optional<PwsFeatureSupportType> pwsFeatureSupportTypeFromRawValue(std::string_view raw) {
    return detail::caseOfRawText(kRawTexts, raw);
}

// Both fields get their fallback first, so an absent key leaves a defined value. An unrecognised
// "type" text keeps the entry as unknown, together with its "isEnable" flag.
PWSFeatureSupportModel::PWSFeatureSupportModel(const ValueMap& dict)
    : type(PwsFeatureSupportType::unknown), isEnable(false) {
    if (const Value* raw = dict.find("type"); raw && raw->text()) {
        type = pwsFeatureSupportTypeFromRawValue(*raw->text())
                   .value_or(PwsFeatureSupportType::unknown);
    }
    if (const Value* enabled = dict.find("isEnable")) {
        isEnable = enabled->boolValue().value_or(false);
    }
}

std::vector<std::shared_ptr<PWSFeatureSupportModel>>
PWSFeatureSupportModel::getDefaultPWSFeaturesSupport() {
    std::vector<std::shared_ptr<PWSFeatureSupportModel>> list;
    // The position in this list stands for the bit number, so reordering it would pair bits with
    // the wrong capabilities. unknown is left out because it has no bit.
    for (auto type : {PwsFeatureSupportType::networkSensing, PwsFeatureSupportType::inWat,
                      PwsFeatureSupportType::cellular, PwsFeatureSupportType::OTA,
                      PwsFeatureSupportType::PSC}) {
        list.push_back(std::make_shared<PWSFeatureSupportModel>(type, false));
    }
    return list;
}

ValueMap PWSFeatureSupportModel::toDict() const {
    return ValueMap{{"type", Value(rawValue(type))}, {"isEnable", Value(isEnable)}};
}

bool sameSupportList(const PWSFeatureSupportList& lhs, const PWSFeatureSupportList& rhs) {
    if (lhs.size() != rhs.size()) {
        return false;
    }
    for (std::size_t i = 0; i < lhs.size(); ++i) {
        // Equal pointers cover both a shared object and two nulls. After that, a null on either
        // side means a difference, and this has to be tested before the dereference.
        if (lhs[i] == rhs[i]) {
            continue;
        }
        if (!lhs[i] || !rhs[i] || !(*lhs[i] == *rhs[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace quellarion
