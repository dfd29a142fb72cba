#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// How a cleaning cycle was started.
enum class CycleInit { weekly, delay, manualButton, manualRCU, manualMobile, none };

// The text of the case.
std::string text(CycleInit value);
// Exact, case-sensitive match of a case's text.
std::optional<CycleInit> cycleInitFromText(std::string_view text);

}  // namespace quellarion
