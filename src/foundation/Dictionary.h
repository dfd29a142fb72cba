#pragma once

#include <optional>
#include <string>

#include "quellarion/Value.h"

namespace quellarion {

// merge() on a host dictionary: every entry of other is copied into into;
// an entry without a value is copied as such (the key stays present).
void merge(ValueMap& into, const ValueMap& other);

// The case-insensitive insert (subscript(caseInsensitive:)): the value goes
// under the first key of `into` that equals `key` when letter case is ignored,
// which keeps its own letter case, or under `key` when there is none. An
// absent value removes that entry.
void setCaseInsensitive(ValueMap& into, const std::string& key, std::optional<Value> value);

}  // namespace quellarion
