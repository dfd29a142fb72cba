/*
 * Converts CycleTriggeredBy to text and back through one table that serves both directions.
 */
#include "model/enums/CycleTriggeredBy.h"

#include <utility>

#include "model/enums/RawValueTable.h"

namespace quellarion {

namespace {

// The first five texts differ from their case names, for example RemoteControl is "rtc", so a text
// can't be derived from the name. Renaming a case leaves its text unchanged.
constexpr detail::RawValueTable<CycleTriggeredBy, 9> kTexts{{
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
    return std::string(detail::rawTextOf(kTexts, value).value_or(std::string_view()));
}

std::optional<CycleTriggeredBy> cycleTriggeredByFromText(std::string_view text) {
    return detail::caseOfRawText(kTexts, text);
}

}  // namespace quellarion
