#include "model/enums/CycleTriggeredBy.h"

#include <array>
#include <utility>

namespace quellarion {

namespace {

constexpr std::array<std::pair<CycleTriggeredBy, std::string_view>, 9> kTexts{{
    {CycleTriggeredBy::QuickStart, "feature"},
    {CycleTriggeredBy::PowerControl, "manual"},
    {CycleTriggeredBy::RemoteControl, "rtc"},
    {CycleTriggeredBy::ApplicationIot, "iot"},
    {CycleTriggeredBy::ApplicationMobile, "mobile"},
    {CycleTriggeredBy::manualButton, "manualButton"},
    {CycleTriggeredBy::manualRCU, "manualRCU"},
    {CycleTriggeredBy::manualMobile, "manualMobile"},
    {CycleTriggeredBy::none, "none"},
}};

}  // namespace

std::string text(CycleTriggeredBy value) {
    for (const auto& [candidate, raw] : kTexts) {
        if (candidate == value) {
            return std::string(raw);
        }
    }
    return {};
}

std::optional<CycleTriggeredBy> cycleTriggeredByFromText(std::string_view text) {
    for (const auto& [value, raw] : kTexts) {
        if (raw == text) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace quellarion
