#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// At most this many values (every scalar, list and map counts one) in one text:
// far above any document the kit reads, and a bound on what a text may cost.
inline constexpr std::size_t kMaxJsonNodes = 1'000'000;

enum class JsonRefusal { none, notJson, tooDeep, tooLarge };

struct JsonParse {
    std::optional<Value> value;  // present when refusal is none
    JsonRefusal refusal = JsonRefusal::none;
};

// Reads text in time and memory linear in its length. A key that appears twice
// in one object keeps its first position and takes its last value. Integers
// that fit 64 bits stay integers, other numbers become doubles.
JsonParse parseJson(std::string_view text, int maxDepth = kMaxJsonDepth,
                    std::size_t maxNodes = kMaxJsonNodes);

// The pretty-printed JSON text of a list or a map (what Value::json() gives),
// or absent when it cannot be written as JSON: a value that is not a
// collection, a NaN or an infinity, text or a key that is not UTF-8.
std::optional<std::string> jsonText(const Value& value);

// Absent when text is not JSON, nests deeper than maxDepth or holds more than
// kMaxJsonNodes values.
std::optional<Value> parseJsonValue(std::string_view text, int maxDepth = kMaxJsonDepth);

// The JSON text of a list or a map: compact (indent < 0) or pretty-printed
// with `indent` blanks per level. Absent when the value cannot be written (a
// NaN or an infinity, text that is not UTF-8, a scalar at the top level).
std::optional<std::string> writeJson(const Value& value, int indent = -1);

}  // namespace quellarion
