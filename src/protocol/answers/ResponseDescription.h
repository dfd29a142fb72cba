#pragma once

#include "protocol/answers/Response.h"
#include "quellarion/Value.h"

namespace quellarion::detail {

// A response as a dictionary for developer tools and logs:
//   {"error": kind, "detail": the failure's case or status}
//   {"success": profile key, "text": text}
//   {"success": profile key, "command": case name, "value": the parsed data}
// The data is rendered through its own dictionary where it has one; a value of
// a kind this renderer does not know shows as its kind's name in angle brackets.
Value describe(const Response& response);

}  // namespace quellarion::detail
