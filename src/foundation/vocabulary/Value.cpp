/*
 * Implements a string-keyed map that keeps insertion order, and a value that holds a scalar, text,
 * a list or a map and can be written as JSON or as a description. The map keeps its entries in a
 * vector and, from kIndexFrom entries on, an index from key hash to position; lookups go through
 * position(), and a change to the vector must keep the index in step. Collections sit behind
 * shared pointers but are copied deeply. JSON writing first builds an nlohmann tree, refusing what
 * JSON cannot express, then prints it.
 */
#include "quellarion/Value.h"

#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "foundation/vocabulary/JsonValue.h"
#include "foundation/vocabulary/Utf8.h"

namespace quellarion {

ValueMap::ValueMap(std::initializer_list<Entry> entries) {
    // Going through set() means that a key listed twice keeps its first position and takes its
    // last value.
    for (const auto& e : entries) {
        set(e.first, e.second);
    }
}

namespace {
// Maps up to this size are searched in place: cheaper than hashing.
constexpr std::size_t kIndexFrom = 8;

// The index is keyed by this hash and not by the key, so a lookup needs no std::string, but a
// match must still be confirmed against the entry.
std::size_t keyHash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}
}  // namespace

// The index holds positions, not pointers, so a copy of it is valid for the copied entries.
ValueMap::ValueMap(const ValueMap& other)
    : m_entries(other.m_entries),
      m_index(other.m_index ? std::make_unique<Index>(*other.m_index) : nullptr) {}

ValueMap& ValueMap::operator=(const ValueMap& other) {
    if (this != &other) {
        m_entries = other.m_entries;
        m_index = other.m_index ? std::make_unique<Index>(*other.m_index) : nullptr;
    }
    return *this;
}

bool ValueMap::contains(std::string_view key) const {
    return position(key) != m_entries.size();
}

// Returns the number of entries when the key is absent; callers test for that value.
std::size_t ValueMap::position(std::string_view key) const {
    if (!m_index) {
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first == key) {
                return i;
            }
        }
        return m_entries.size();
    }
    // Different keys can share a hash, so each candidate's stored key is compared.
    auto [first, last] = m_index->equal_range(keyHash(key));
    for (auto it = first; it != last; ++it) {
        if (m_entries[it->second].first == key) {
            return it->second;
        }
    }
    return m_entries.size();
}

// Must be called after each append. Up to seven entries it does nothing, the eighth builds the
// index over all of them, and later ones add only themselves.
void ValueMap::indexLast() {
    if (m_entries.size() < kIndexFrom) {
        return;
    }
    if (!m_index) {
        rebuildIndex();
        return;
    }
    m_index->emplace(keyHash(m_entries.back().first), m_entries.size() - 1);
}

void ValueMap::rebuildIndex() {
    // Dropping the index first lets a map that has shrunk below kIndexFrom go back to the plain
    // search.
    m_index.reset();
    if (m_entries.size() < kIndexFrom) {
        return;
    }
    m_index = std::make_unique<Index>();
    m_index->reserve(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_index->emplace(keyHash(m_entries[i].first), i);
    }
}

// The pointer leads into the entry vector, so adding or erasing an entry can invalidate it.
const Value* ValueMap::find(std::string_view key) const {
    const std::size_t at = position(key);
    return at == m_entries.size() ? nullptr : &m_entries[at].second;
}

Value* ValueMap::find(std::string_view key) {
    const std::size_t at = position(key);
    return at == m_entries.size() ? nullptr : &m_entries[at].second;
}

void ValueMap::set(std::string key, Value value) {
    // A key already present keeps its position, so the index needs no change.
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    m_entries.emplace_back(std::move(key), std::move(value));
    indexLast();
}

// Looking up a missing key adds it with a default Value. The reference lasts only until entries
// are next added or erased.
Value& ValueMap::operator[](std::string_view key) {
    if (Value* existing = find(key)) {
        return *existing;
    }
    m_entries.emplace_back(std::string(key), Value());
    indexLast();
    return m_entries.back().second;
}

bool ValueMap::erase(std::string_view key) {
    const std::size_t at = position(key);
    if (at == m_entries.size()) {
        return false;
    }
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(at));
    // Every entry after the erased one has moved down by one, so the positions in the index are
    // stale and it is built anew. An erase therefore costs time linear in the size of the map.
    rebuildIndex();
    return true;
}

void ValueMap::clear() {
    m_entries.clear();
    // An index left behind would point at entries that are gone.
    m_index.reset();
}

// For keys in both maps the other's value wins at the position held here; new keys are appended in
// the other's order.
void ValueMap::merge(const ValueMap& other) {
    for (const auto& e : other.m_entries) {
        set(e.first, e.second);
    }
}

std::vector<std::string> ValueMap::keys() const {
    std::vector<std::string> out;
    out.reserve(m_entries.size());
    for (const auto& e : m_entries) {
        out.push_back(e.first);
    }
    return out;
}

bool ValueMap::operator==(const ValueMap& other) const {
    // Order counts: the same pairs inserted in a different order compare unequal. The index is
    // derived from the entries and takes no part.
    return m_entries == other.m_entries;
}

Value::Value(ValueList list) : m_data(std::make_shared<ValueList>(std::move(list))) {}
Value::Value(ValueMap map) : m_data(std::make_shared<ValueMap>(std::move(map))) {}

Value::Value(const Value& other) {
    *this = other;
}

Value& Value::operator=(const Value& other) {
    if (this == &other) {
        return *this;
    }
    // Deep copy of collections: a Value never shares a list or a map with another.
    if (auto l = std::get_if<List>(&other.m_data)) {
        m_data = std::make_shared<ValueList>(**l);
    } else if (auto m = std::get_if<Map>(&other.m_data)) {
        m_data = std::make_shared<ValueMap>(**m);
    } else {
        // Scalars and text are held in the variant itself, so its own copy is already independent.
        m_data = other.m_data;
    }
    return *this;
}

// This and the getters below answer only for the exact kind held and convert nothing: an Integer
// has no doubleValue(). numberValue() is the one that converts.
std::optional<bool> Value::boolValue() const {
    if (auto v = std::get_if<bool>(&m_data)) {
        return *v;
    }
    return std::nullopt;
}
std::optional<std::int64_t> Value::integerValue() const {
    if (auto v = std::get_if<std::int64_t>(&m_data)) {
        return *v;
    }
    return std::nullopt;
}
std::optional<std::uint8_t> Value::unsignedByteValue() const {
    if (auto v = std::get_if<std::uint8_t>(&m_data)) {
        return *v;
    }
    return std::nullopt;
}
std::optional<float> Value::floatValue() const {
    if (auto v = std::get_if<float>(&m_data)) {
        return *v;
    }
    return std::nullopt;
}
std::optional<double> Value::doubleValue() const {
    if (auto v = std::get_if<double>(&m_data)) {
        return *v;
    }
    return std::nullopt;
}
// The pointers from text(), list() and map() lead into this Value and are null for another kind.
// They must not be used after the Value is assigned or destroyed.
const std::string* Value::text() const {
    return std::get_if<std::string>(&m_data);
}
const ValueList* Value::list() const {
    auto v = std::get_if<List>(&m_data);
    return v ? v->get() : nullptr;
}
ValueList* Value::list() {
    auto v = std::get_if<List>(&m_data);
    return v ? v->get() : nullptr;
}
const ValueMap* Value::map() const {
    auto v = std::get_if<Map>(&m_data);
    return v ? v->get() : nullptr;
}
ValueMap* Value::map() {
    auto v = std::get_if<Map>(&m_data);
    return v ? v->get() : nullptr;
}

// Text is not parsed as a number. An integer beyond 2^53 may be rounded: 9007199254740993 becomes
// 9007199254740992.
std::optional<double> Value::numberValue() const {
    switch (kind()) {
        case Kind::Bool:
            return *boolValue() ? 1.0 : 0.0;
        case Kind::Integer:
            return static_cast<double>(*integerValue());
        case Kind::UnsignedByte:
            return static_cast<double>(*unsignedByteValue());
        case Kind::Float:
            return static_cast<double>(*floatValue());
        case Kind::Double:
            return *doubleValue();
        default:
            return std::nullopt;
    }
}

bool Value::operator==(const Value& other) const {
    // Kinds must match first, so Integer 1 and Double 1.0 are unequal.
    if (kind() != other.kind()) {
        return false;
    }
    switch (kind()) {
        case Kind::List:
            // The variant holds shared pointers, whose own comparison is by address; two equal
            // copies would differ, so the contents are compared instead.
            return *list() == *other.list();
        case Kind::Map:
            return *map() == *other.map();
        default:
            return m_data == other.m_data;
    }
}

namespace {

using ordered_json = nlohmann::ordered_json;

// Converts to JSON; false when something cannot be expressed (a NaN or an infinity).
bool toJson(const Value& v, ordered_json& out, std::string& error) {
    // Recurses once per level of nesting. The first item that cannot be written sets error and
    // ends the whole walk, and the caller drops the partial tree.
    switch (v.kind()) {
        case Value::Kind::Null:
            out = nullptr;
            return true;
        case Value::Kind::Bool:
            out = *v.boolValue();
            return true;
        case Value::Kind::Integer:
            out = *v.integerValue();
            return true;
        case Value::Kind::UnsignedByte:
            out = static_cast<unsigned>(*v.unsignedByteValue());
            return true;
        case Value::Kind::Float:
        case Value::Kind::Double: {
            double d = *v.numberValue();
            // JSON has no form for these, and nlohmann would print them as null, so they are
            // refused here.
            if (!std::isfinite(d)) {
                error = "Invalid number value (NaN or infinity) in JSON write";
                return false;
            }
            if (v.isFloat()) {
                out = *v.floatValue();
            } else {
                out = d;
            }
            return true;
        }
        case Value::Kind::Text:
            // Checked here because the strict dump() in writeJson() throws on ill-formed UTF-8.
            if (!isValidUtf8(*v.text())) {
                error = "Invalid UTF-8 text in JSON write";
                return false;
            }
            out = *v.text();
            return true;
        case Value::Kind::List: {
            out = ordered_json::array();
            for (const auto& item : *v.list()) {
                ordered_json j;
                if (!toJson(item, j, error)) {
                    return false;
                }
                out.push_back(std::move(j));
            }
            return true;
        }
        case Value::Kind::Map: {
            out = ordered_json::object();
            for (const auto& [key, item] : *v.map()) {
                if (!isValidUtf8(key)) {
                    error = "Invalid UTF-8 key in JSON write";
                    return false;
                }
                ordered_json j;
                if (!toJson(item, j, error)) {
                    return false;
                }
                // The ordered JSON type keeps members as they were added, so the output follows
                // the map's insertion order.
                out[key] = std::move(j);
            }
            return true;
        }
    }
    return false;
}

}  // namespace

namespace {
// The form that also gives the reason for a failure; the public overload drops it and
// Value::json() prints it.
std::optional<std::string> writeJson(const Value& value, int indent, std::string& error) {
    // Only the outermost value is limited to a collection; scalars inside it are written by
    // toJson().
    if (!value.isList() && !value.isMap()) {
        error = "Invalid top-level type in JSON write";
        return std::nullopt;
    }
    ordered_json j;
    if (!toJson(value, j, error)) {
        return std::nullopt;
    }
    return j.dump(indent, ' ', false, ordered_json::error_handler_t::strict);
}
}  // namespace

std::optional<std::string> writeJson(const Value& value, int indent) {
    std::string error;
    return writeJson(value, indent, error);
}

std::optional<std::string> jsonText(const Value& value) {
    return writeJson(value, 2);
}

// A failure is printed to standard output and answered with "{}", the same text an empty map
// gives. jsonText() returns nothing in that case, for callers that must tell the two apart.
std::string Value::json() const {
    std::string error;
    if (auto text = writeJson(*this, 2, error)) {
        return *text;
    }
    std::cout << "json serialization error: " << error << std::endl;
    return "{}";
}

// Meant for reading, not for parsing back: text is written without quotes or escapes, and only map
// keys are quoted. A map of "a" to 1 and "b" to a list of true and "x" gives ["a": 1, "b": [true,
// x]].
std::string Value::description() const {
    std::ostringstream out;
    switch (kind()) {
        case Kind::Null:
            out << "nil";
            break;
        case Kind::Bool:
            out << (*boolValue() ? "true" : "false");
            break;
        case Kind::Integer:
            out << *integerValue();
            break;
        case Kind::UnsignedByte:
            // An 8-bit unsigned value would be streamed as a character, 65 as "A", so it is
            // widened first.
            out << static_cast<unsigned>(*unsignedByteValue());
            break;
        case Kind::Float:
            out << *floatValue();
            break;
        case Kind::Double:
            // The stream's default precision applies, so 3.14159265 is written as 3.14159.
            out << *doubleValue();
            break;
        case Kind::Text:
            out << *text();
            break;
        case Kind::List: {
            out << "[";
            bool first = true;
            for (const auto& item : *list()) {
                out << (first ? "" : ", ") << item.description();
                first = false;
            }
            out << "]";
            break;
        }
        case Kind::Map: {
            out << "[";
            bool first = true;
            for (const auto& [key, item] : *map()) {
                out << (first ? "" : ", ") << '"' << key << "\": " << item.description();
                first = false;
            }
            // If first is still true the map had no entries; "[:]" sets it apart from an empty
            // list, "[]".
            out << (first ? ":]" : "]");
            break;
        }
    }
    return out.str();
}

}  // namespace quellarion
