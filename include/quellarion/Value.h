#pragma once

/// @file
/// Value, ValueList and ValueMap: the kit's data at the public boundary.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "quellarion/QuellarionExport.h"

namespace quellarion {

class Value;
class ValueMap;
/// An ordered list of values.
using ValueList = std::vector<Value>;

/// The kit's value of "any type" at the public boundary: host dictionaries,
/// argument lists and the data of acknowledgements.
///
/// A closed set of kinds so that the kit's type rules hold exactly: an integer
/// is not an unsigned byte, a float is not a double, and a map entry that is
/// present with no value (Null) is not the same as a missing entry. Values
/// have value semantics (a copy copies lists and maps) and are not shared
/// between threads while one of them changes.
class QUELLARION_EXPORT Value {
  public:
    /// The kind of a value; kind() gives it.
    enum class Kind { Null, Bool, Integer, UnsignedByte, Float, Double, Text, List, Map };

    /// Null: present, with no value.
    Value() = default;
    /// Null, as Value().
    Value(std::nullptr_t) {}
    /// A Bool.
    Value(bool b) : m_data(b) {}
    /// Any integer type but bool, char and uint8_t is an Integer.
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, std::uint8_t>)
        Value(T i)
        : m_data(static_cast<std::int64_t>(i)) {}
    /// An UnsignedByte (uint8_t only).
    Value(std::uint8_t b) : m_data(b) {}
    /// A char is neither a number nor a text: refused at compile time.
    Value(char) = delete;
    /// A Float (single precision, kept apart from Double).
    Value(float f) : m_data(f) {}
    /// A Double.
    Value(double d) : m_data(d) {}
    ///@{
    /// A Text (UTF-8 expected; the kit checks where it reads it).
    Value(const char* text) : m_data(std::string(text)) {}
    Value(std::string text) : m_data(std::move(text)) {}
    Value(std::string_view text) : m_data(std::string(text)) {}
    ///@}
    /// A List.
    Value(ValueList list);
    /// A Map.
    Value(ValueMap map);

    /// The kind this value holds.
    Kind kind() const { return static_cast<Kind>(m_data.index()); }
    ///@{
    /// True when kind() is the kind named.
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isUnsignedByte() const { return kind() == Kind::UnsignedByte; }
    bool isFloat() const { return kind() == Kind::Float; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isText() const { return kind() == Kind::Text; }
    bool isList() const { return kind() == Kind::List; }
    bool isMap() const { return kind() == Kind::Map; }
    ///@}

    ///@{
    /// The value when it is of the kind named: absent (or nullptr) when it is of
    /// another kind. No conversion between kinds.
    std::optional<bool> boolValue() const;
    std::optional<std::int64_t> integerValue() const;
    std::optional<std::uint8_t> unsignedByteValue() const;
    std::optional<float> floatValue() const;
    std::optional<double> doubleValue() const;
    const std::string* text() const;
    const ValueList* list() const;
    ValueList* list();
    const ValueMap* map() const;
    ValueMap* map();
    ///@}

    /// Any numeric kind (Bool counts as 0/1) as a double; absent otherwise.
    std::optional<double> numberValue() const;

    /// Pretty-printed JSON text of a list or a map. Anything that JSON cannot
    /// express (a NaN, invalid UTF-8, a value that is not a collection) writes
    /// "json serialization error: ..." to standard output and gives "{}".
    std::string json() const;

    /// A one-line rendering for logs.
    std::string description() const;

    /// Same kind and same contents (maps compare entries in order).
    bool operator==(const Value& other) const;

  private:
    using List = std::shared_ptr<ValueList>;
    using Map = std::shared_ptr<ValueMap>;
    /// Lists and maps are held by pointer so that Value is complete here; they are
    /// copied on copy (value semantics).
    std::variant<std::monostate, bool, std::int64_t, std::uint8_t, float, double, std::string, List,
                 Map>
        m_data;

  public:
    ///@{
    /// A copy copies lists and maps (value semantics).
    Value(const Value& other);
    Value& operator=(const Value& other);
    Value(Value&&) noexcept = default;
    Value& operator=(Value&&) noexcept = default;
    ~Value() = default;
    ///@}
};

/// A map from text to Value that keeps the order in which keys were first inserted.
/// Lookups, inserts and replacements take constant time on average, whatever the
/// size (a hash index beside the insertion order); erase takes linear time.
class QUELLARION_EXPORT ValueMap {
  public:
    /// One key and its value.
    using Entry = std::pair<std::string, Value>;
    ///@{
    /// Iterate the entries in insertion order.
    using iterator = std::vector<Entry>::iterator;
    using const_iterator = std::vector<Entry>::const_iterator;
    ///@}

    /// An empty map.
    ValueMap() = default;
    /// The entries, in the order given.
    ValueMap(std::initializer_list<Entry> entries);
    ///@{
    /// A copy copies every entry.
    ValueMap(const ValueMap& other);
    ValueMap& operator=(const ValueMap& other);
    ValueMap(ValueMap&&) noexcept = default;
    ValueMap& operator=(ValueMap&&) noexcept = default;
    ~ValueMap() = default;
    ///@}

    /// The number of entries.
    std::size_t size() const { return m_entries.size(); }
    /// True when there is no entry.
    bool empty() const { return m_entries.empty(); }
    /// True when key has an entry (also a Null one).
    bool contains(std::string_view key) const;

    ///@{
    /// The value stored under key, or nullptr when the key is missing.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    ///@}

    /// Inserts at the end, or replaces the value in place (the key keeps its position).
    void set(std::string key, Value value);
    /// Access that inserts a Null entry when the key is missing.
    Value& operator[](std::string_view key);
    /// Removes key's entry; false when there was none.
    bool erase(std::string_view key);
    /// Removes every entry.
    void clear();

    /// Copies every entry of other into this map; equal keys take other's value.
    void merge(const ValueMap& other);

    /// The keys in insertion order.
    std::vector<std::string> keys() const;

    ///@{
    /// The entries in insertion order. Mutable iteration may change values, never keys.
    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    ///@}

    /// The same entries in the same order.
    bool operator==(const ValueMap& other) const;

  private:
    std::size_t position(std::string_view key) const;  // size() when missing
    void indexLast();
    void rebuildIndex();

    using Index = std::unordered_multimap<std::size_t, std::size_t>;
    std::vector<Entry> m_entries;
    /// Hash of a key -> its position in m_entries; built once the map is larger
    /// than a few entries (small maps are searched in place and hold no index).
    std::unique_ptr<Index> m_index;
};

}  // namespace quellarion
