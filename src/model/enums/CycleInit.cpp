/*
 * Converts CycleInit to text and back through one table that serves both directions.
 */
#include "model/enums/CycleInit.h"

#include <utility>

#include "model/enums/RawValueTable.h"

namespace quellarion {

namespace {

// The count must equal the number of rows: a spare row would be zero-filled, pairing weekly with
// an empty text.
constexpr detail::RawValueTable<CycleInit, 6> kTexts{{
    {CycleInit::weekly, "weeklyTimer"},
    {CycleInit::delay, "delay"},
    {CycleInit::manualButton, "manualButton"},
    {CycleInit::manualRCU, "manualRCU"},
    {CycleInit::manualMobile, "manualMobile"},
    {CycleInit::none, "none"},
}};

}  // namespace

std::string text(CycleInit value) {
    return std::string(detail::rawTextOf(kTexts, value).value_or(std::string_view()));
}

std::optional<CycleInit> cycleInitFromText(std::string_view text) {
    return detail::caseOfRawText(kTexts, text);
}

}  // namespace quellarion
