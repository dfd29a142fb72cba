#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quellarion {

// Who or what triggered a cleaning cycle.
enum class CycleTriggeredBy {
    QuickStart,
    PowerControl,
    RemoteControl,
    ApplicationIot,
    ApplicationMobile,
    manualButton,
    manualRCU,
    manualMobile,
    none
};

// The text of the case.
std::string text(CycleTriggeredBy value);
// Exact, case-sensitive match of a case's text.
std::optional<CycleTriggeredBy> cycleTriggeredByFromText(std::string_view text);

}  // namespace quellarion
