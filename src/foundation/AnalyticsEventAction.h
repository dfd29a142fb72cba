#pragma once

#include <string>

namespace quellarion {

// What an analytics record says happened: an operation started (invoke), its
// result is known (response), or the user acted (click, auto).
enum class AnalyticsEventAction { click, auto_, invoke, response };

// The record's "event_action": "click", "auto", "invoke", "response".
std::string text(AnalyticsEventAction action);

}  // namespace quellarion
