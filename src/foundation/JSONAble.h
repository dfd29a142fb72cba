#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "quellarion/Value.h"

namespace quellarion {

// A kit object that becomes a dictionary by its stored fields: each type lists
// its own fields, in declaration order, with a FieldTable. Absent optional
// values are left out; nested JSONAble objects become their own dictionaries;
// every other value is entered as it is.
class JSONAble {
  public:
    virtual ~JSONAble() = default;
    virtual ValueMap toDict() const = 0;
};

// A kit object the host sees, with a hand-written dictionary whose values may
// be present without a value (Null).
class QelSerializeable {
  public:
    virtual ~QelSerializeable() = default;
    virtual ValueMap toDict() const = 0;
    // True for records that hold a credential (a token, a password): the logger
    // then writes only the type's name.
    virtual bool carriesCredentials() const { return false; }
};

// ---------------------------------------------------------------- toValue

inline Value toValue(const Value& v) {
    return v;
}
inline Value toValue(const ValueMap& m) {
    return Value(m);
}
inline Value toValue(const ValueList& l) {
    return Value(l);
}
inline Value toValue(const std::string& s) {
    return Value(s);
}
inline Value toValue(const char* s) {
    return Value(s);
}
inline Value toValue(bool b) {
    return Value(b);
}
inline Value toValue(std::uint8_t b) {
    return Value(b);
}
inline Value toValue(float f) {
    return Value(f);
}
inline Value toValue(double d) {
    return Value(d);
}
template <std::integral T>
requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, std::uint8_t>) Value
    toValue(T i) {
    return Value(static_cast<std::int64_t>(i));
}
// Any object with a dictionary of its own.
template <class T>
requires std::is_base_of_v<JSONAble, T> || std::is_base_of_v<QelSerializeable, T> Value
toValue(const T& object) {
    return Value(object.toDict());
}
template <class T>
Value toValue(const std::shared_ptr<T>& object) {
    if (!object) {
        return Value();
    }
    return toValue(*object);
}
template <class T>
Value toValue(const std::vector<T>& items) {
    ValueList out;
    out.reserve(items.size());
    for (const auto& item : items) {
        out.push_back(toValue(item));
    }
    return Value(std::move(out));
}

// ---------------------------------------------------------------- FieldTable

// Builds the dictionary of a JSONAble object, one field at a time.
class FieldTable {
  public:
    // A field that always has a value.
    template <class T>
    FieldTable& add(std::string_view name, const T& value) {
        m_dict.set(std::string(name), toValue(value));
        return *this;
    }
    // An optional field: left out when absent.
    template <class T>
    FieldTable& add(std::string_view name, const std::optional<T>& value) {
        if (value) {
            m_dict.set(std::string(name), toValue(*value));
        }
        return *this;
    }
    // A nested object: its own dictionary, left out when there is none.
    template <class T>
    FieldTable& add(std::string_view name, const std::shared_ptr<T>& object) {
        if (object) {
            m_dict.set(std::string(name), toValue(*object));
        }
        return *this;
    }
    ValueMap take() { return std::move(m_dict); }

  private:
    ValueMap m_dict;
};

// ---------------------------------------------------------------- FieldList

// One field of an object's field list: the key it has in a dictionary, how it
// is read from one (nullptr: the field is written only) and how it is written.
template <class Object>
struct FieldSpec {
    using Reader = void (*)(Object&, const ValueMap&, std::string_view key);
    using Writer = void (*)(const Object&, FieldTable&, std::string_view key);

    std::string_view key;
    Reader read = nullptr;
    Writer write = nullptr;
};

// The one field list of a class, in declaration order: it drives both the
// read step (read()) and the dictionary (write()), so the two cannot drift
// apart. Build it once, as a function-local static.
template <class Object>
class FieldList {
  public:
    FieldList(std::initializer_list<FieldSpec<Object>> fields) : m_fields(fields) {}

    // Reads every readable field from the dictionary.
    void read(Object& object, const ValueMap& dictionary) const {
        for (const auto& field : m_fields) {
            if (field.read != nullptr) {
                field.read(object, dictionary, field.key);
            }
        }
    }
    // The object's dictionary, with FieldTable's rules.
    ValueMap write(const Object& object) const {
        FieldTable table;
        for (const auto& field : m_fields) {
            field.write(object, table, field.key);
        }
        return table.take();
    }

  private:
    std::vector<FieldSpec<Object>> m_fields;
};

namespace detail {

template <class>
struct MemberOf;
template <class Object, class T>
struct MemberOf<T Object::*> {
    using object = Object;
    using type = T;
};

}  // namespace detail

namespace detail {

template <auto Member>
void writeMember(const typename MemberOf<decltype(Member)>::object& object, FieldTable& table,
                 std::string_view name) {
    table.add(name, object.*Member);
}

}  // namespace detail

// A field read with `readField(dictionary, key, member)`, the reader for the
// member's type (found next to the class's type, by argument-dependent
// lookup), and written with FieldTable::add.
template <auto Member>
FieldSpec<typename detail::MemberOf<decltype(Member)>::object> field(std::string_view key) {
    using Object = typename detail::MemberOf<decltype(Member)>::object;
    return {key,
            [](Object& object, const ValueMap& dictionary, std::string_view name) {
                readField(dictionary, name, object.*Member);
            },
            &detail::writeMember<Member>};
}

// A field with a reader of its own.
template <auto Member>
FieldSpec<typename detail::MemberOf<decltype(Member)>::object> field(
    std::string_view key,
    typename FieldSpec<typename detail::MemberOf<decltype(Member)>::object>::Reader read) {
    return {key, read, &detail::writeMember<Member>};
}

// A field the object works out itself: written, never read.
template <auto Member>
FieldSpec<typename detail::MemberOf<decltype(Member)>::object> writtenField(std::string_view key) {
    return {key, nullptr, &detail::writeMember<Member>};
}

}  // namespace quellarion
