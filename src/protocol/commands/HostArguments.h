#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quellarion/Value.h"

namespace quellarion::detail {

// Readers of a host's argument list. Only the first element of a list is ever
// read. A map entry counts only when it holds a value of exactly the asked kind:
// a missing key, a key present with no value and a value of another kind (an
// integer where an unsigned byte is asked, a double where a float is) all read
// as nothing.

// The first element; nullptr for an absent or empty list.
const Value* firstArgument(const std::optional<ValueList>& args);
// The first element when it is a map; nullptr otherwise.
const ValueMap* firstMap(const std::optional<ValueList>& args);

std::optional<std::int64_t> integerEntry(const ValueMap& map, std::string_view key);
std::optional<std::uint8_t> unsignedByteEntry(const ValueMap& map, std::string_view key);
std::optional<bool> boolEntry(const ValueMap& map, std::string_view key);
const std::string* textEntry(const ValueMap& map, std::string_view key);
const ValueMap* mapEntry(const ValueMap& map, std::string_view key);

}  // namespace quellarion::detail
