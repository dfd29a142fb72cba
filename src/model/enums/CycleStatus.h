#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// How a cleaning cycle ended.
enum class CycleStatus { success, canceled, stopped };

// The text of the case.
std::string text(CycleStatus value);
// Exact, case-sensitive match of a case's text.
std::optional<CycleStatus> cycleStatusFromText(std::string_view text);
// The status of a record's state text: "successful" success, "canceled"
// canceled, "fault" stopped, any other text canceled.
CycleStatus cycleStatusWith(std::string_view state);

}  // namespace quellarion
