#include "model/enums/CycleStatus.h"

#include <array>
#include <utility>

namespace quellarion {

namespace {

constexpr std::array<std::pair<CycleStatus, std::string_view>, 3> kTexts{{
    {CycleStatus::success, "success"},
    {CycleStatus::canceled, "canceled"},
    {CycleStatus::stopped, "stopped"},
}};

}  // namespace

std::string text(CycleStatus value) {
    for (const auto& [candidate, raw] : kTexts) {
        if (candidate == value) {
            return std::string(raw);
        }
    }
    return {};
}

std::optional<CycleStatus> cycleStatusFromText(std::string_view text) {
    for (const auto& [value, raw] : kTexts) {
        if (raw == text) {
            return value;
        }
    }
    return std::nullopt;
}

CycleStatus cycleStatusWith(std::string_view state) {
    if (state == "successful") {
        return CycleStatus::success;
    }
    if (state == "fault") {
        return CycleStatus::stopped;
    }
    return CycleStatus::canceled;
}

}  // namespace quellarion
