#include "model/enums/CycleInit.h"

#include <array>
#include <utility>

namespace quellarion {

namespace {

constexpr std::array<std::pair<CycleInit, std::string_view>, 6> kTexts{{
    {CycleInit::weekly, "weeklyTimer"},
    {CycleInit::delay, "delay"},
    {CycleInit::manualButton, "manualButton"},
    {CycleInit::manualRCU, "manualRCU"},
    {CycleInit::manualMobile, "manualMobile"},
    {CycleInit::none, "none"},
}};

}  // namespace

std::string text(CycleInit value) {
    for (const auto& [candidate, raw] : kTexts) {
        if (candidate == value) {
            return std::string(raw);
        }
    }
    return {};
}

std::optional<CycleInit> cycleInitFromText(std::string_view text) {
    for (const auto& [value, raw] : kTexts) {
        if (raw == text) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace quellarion
