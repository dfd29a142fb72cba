#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/DefaultsStore.h"
#include "quellarion/Value.h"

namespace quellarion::platform {

// Property lists (XML or binary) read and written with libplist. Dictionaries
// become maps, arrays lists, strings texts, integers integers, reals doubles,
// Booleans Booleans; dates and data are not carried (they read as Null).
//
// A property list is checked before libplist reads it: one that nests deeper
// than kMaxPropertyListDepth, or a binary one whose objects, counted each time
// a reference reaches them, exceed kMaxPropertyListNodes, reads as absent.
inline constexpr int kMaxPropertyListDepth = 32;
inline constexpr std::size_t kMaxPropertyListNodes = 500'000;

std::optional<Value> readPropertyListFile(const std::string& path);
std::optional<Value> readPropertyList(const Bytes& bytes);
// A binary property list ("bplist00"); absent when the value holds a NaN.
std::optional<Bytes> writeBinaryPropertyList(const Value& value);
// An XML property list, as text.
std::optional<std::string> writeXmlPropertyList(const Value& value);

}  // namespace quellarion::platform
