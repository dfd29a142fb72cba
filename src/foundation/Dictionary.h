#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quellarion/Value.h"

namespace quellarion {

// merge() on a host dictionary: every entry of other is copied into into;
// an entry without a value is copied as such (the key stays present).
void merge(ValueMap& into, const ValueMap& other);

// The case-insensitive insert (subscript(caseInsensitive:)): the value goes
// under the first key of `into` that equals `key` when letter case is ignored,
// which keeps its own letter case, or under `key` when there is none. An
// absent value removes that entry.
// Whether a dictionary key names a credential (token, refresh token, access,
// secret and session keys, password, mobile token, security stamp, app key),
// letter case ignored. Such entries never travel in an analytics record.
bool isCredentialKey(std::string_view key);

void setCaseInsensitive(ValueMap& into, const std::string& key, std::optional<Value> value);

}  // namespace quellarion
