#pragma once

#include <optional>
#include <string_view>

#include "quellarion/Value.h"

namespace quellarion {

// JSON text read into a quellarion::Value at the kit's edge (replies, cloud
// documents, stored values). Nothing the kit reads nests more than a few
// levels; far deeper text is refused before it is parsed, so no input can
// exhaust the stack.
inline constexpr int kMaxJsonDepth = 128;

// True when the arrays and objects of text nest at most `limit` deep
// (brackets inside strings do not count).
bool jsonNestedWithin(std::string_view text, int limit = kMaxJsonDepth);

// Absent when text is not JSON or nests deeper than maxDepth. Integers that
// fit 64 bits stay integers, other numbers become doubles.
std::optional<Value> parseJsonValue(std::string_view text, int maxDepth = kMaxJsonDepth);

}  // namespace quellarion
