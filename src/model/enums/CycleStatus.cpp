/*
 * Converts CycleStatus to text and back through one table, and separately maps the state words of
 * a record to a status.
 */
#include "model/enums/CycleStatus.h"

#include <utility>

#include "model/enums/RawValueTable.h"

namespace quellarion {

namespace {

constexpr detail::RawValueTable<CycleStatus, 3> kTexts{{
    {CycleStatus::success, "success"},
    {CycleStatus::canceled, "canceled"},
    {CycleStatus::stopped, "stopped"},
}};

}  // namespace

std::string text(CycleStatus value) {
    return std::string(detail::rawTextOf(kTexts, value).value_or(std::string_view()));
}

std::optional<CycleStatus> cycleStatusFromText(std::string_view text) {
    return detail::caseOfRawText(kTexts, text);
}

// These words are not the table's texts: "successful" is matched here, "success" there. Passing
// "success" to this function therefore falls through to canceled.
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
