#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/JSONAble.h"
#include "model/state/NumberValue.h"
#include "quellarion/Value.h"

namespace quellarion {

// What every state object offers its consumers. The class-level builders of
// outgoing objects (`toObject(from)`) are static functions of each class that
// has one: `static std::shared_ptr<X> toObject(const std::optional<ValueList>& from)`.
class AWSObjectProtocol {
  public:
    virtual ~AWSObjectProtocol() = default;
    // Decodes the stored section fields into the model fields.
    virtual void updateModel() = 0;
};

// The base of every state object: an object whose fields mirror one section of
// the robot's shadow document (or of a dynamic-topic message) member for
// member, plus model fields that hold the section decoded.
//
// Objects are built in two steps: a plain object first, then the virtual read
// step of the class chosen at run time (a base constructor cannot reach the
// override). Each class offers `fromDictionary` and `fromArray` for that, and
// its constructor is private (AWSObjectBase is its friend), so no object
// skips the read step; outgoing builders start from `fromDictionary({})`.
//
// Each class has one field list (FieldList, from its private `fields()`) that
// drives both its read step and toDict() (JSONAble), in declaration order:
// present fields under their own names, nested objects as nested maps.
class AWSObjectBase : public JSONAble, public AWSObjectProtocol {
  public:
    ~AWSObjectBase() override = default;
    AWSObjectBase(const AWSObjectBase&) = delete;
    AWSObjectBase& operator=(const AWSObjectBase&) = delete;

    // The base versions ignore their argument and give an object with nothing set.
    static std::shared_ptr<AWSObjectBase> fromDictionary(const ValueMap& dictionary);
    static std::shared_ptr<AWSObjectBase> fromArray(const ValueList& array);

    void updateModel() override {}
    // The base declares no fields.
    ValueMap toDict() const override { return {}; }

  protected:
    AWSObjectBase() = default;

    // The read step of a section given as a dictionary; the base reads nothing.
    virtual void readDictionary(const ValueMap& dictionary);
    // The read step of a section given as a list; the base and every member
    // leave all fields at their defaults.
    virtual void readArray(const ValueList& array);

    // Plain object of class T, then T's read step.
    template <class T>
    static std::shared_ptr<T> build(const ValueMap& dictionary) {
        std::shared_ptr<T> object(new T());
        static_cast<AWSObjectBase&>(*object).readDictionary(dictionary);
        return object;
    }
    template <class T>
    static std::shared_ptr<T> build(const ValueList& array) {
        std::shared_ptr<T> object(new T());
        static_cast<AWSObjectBase&>(*object).readArray(array);
        return object;
    }
};

// Readers of one member of a section. A missing key, a null or a value of
// another kind gives absent; nothing else is checked.
namespace detail {

// A JSON number or Boolean.
std::optional<NumberValue> readNumber(const ValueMap& dictionary, std::string_view key);
// An integer field: a number that converts exactly to a 64-bit integer.
std::optional<std::int64_t> readInteger(const ValueMap& dictionary, std::string_view key);
// A text.
std::optional<std::string> readText(const ValueMap& dictionary, std::string_view key);
// A flag: a JSON Boolean, or one of the numbers 0 and 1.
std::optional<bool> readBoolean(const ValueMap& dictionary, std::string_view key);
// A JSON object.
const ValueMap* readDictionary(const ValueMap& dictionary, std::string_view key);
// A JSON list.
const ValueList* readList(const ValueMap& dictionary, std::string_view key);

// A nested state object, built with T::fromDictionary when the value is a JSON object.
template <class T>
std::shared_ptr<T> readNested(const ValueMap& dictionary, std::string_view key) {
    if (const ValueMap* nested = readDictionary(dictionary, key)) {
        return T::fromDictionary(*nested);
    }
    return nullptr;
}

// An argument of an outgoing command's list: element `index` when the list is
// present and long enough.
const Value* argument(const std::optional<ValueList>& list, std::size_t index);

}  // namespace detail

// The readers of the field lists (field<&X::member>("key")), one per member
// type. Optional members take what the reader gives (absent included); plain
// members are set when the section has a value and keep their default
// otherwise.
void readField(const ValueMap& dictionary, std::string_view key, std::optional<NumberValue>& field);
void readField(const ValueMap& dictionary, std::string_view key, std::optional<std::string>& field);
void readField(const ValueMap& dictionary, std::string_view key, std::optional<bool>& field);
void readField(const ValueMap& dictionary, std::string_view key,
               std::optional<std::int64_t>& field);
void readField(const ValueMap& dictionary, std::string_view key, NumberValue& field);
void readField(const ValueMap& dictionary, std::string_view key, bool& field);
void readField(const ValueMap& dictionary, std::string_view key, std::int64_t& field);
template <class T>
requires std::derived_from<T, AWSObjectBase>
void readField(const ValueMap& dictionary, std::string_view key, std::shared_ptr<T>& field) {
    field = detail::readNested<T>(dictionary, key);
}

// Which table a section's key is looked up in: the shadow document's keys or
// the descriptions of dynamic-topic messages.
enum class AWSTopicTable { staticTopic, dynamicTopic };

// How one class is built from a section, as a `Result`: a pointer to the base
// (AWSObjectMaker), or the closed kind of the layer that routes the objects.
// Each builder runs the class's read step, then its updateModel() once; a
// Result built from nothing (`Result{}`) is "no object".
template <class Result>
struct StateObjectMaker {
    using Product = Result;

    Product (*fromDictionary)(const ValueMap&) = nullptr;
    Product (*fromArray)(const ValueList&) = nullptr;

    explicit operator bool() const { return fromDictionary != nullptr && fromArray != nullptr; }

    template <class T>
    requires std::derived_from<T, AWSObjectBase>
    static StateObjectMaker of() {
        return {[](const ValueMap& d) -> Product { return ready<T>(T::fromDictionary(d)); },
                [](const ValueList& a) -> Product { return ready<T>(T::fromArray(a)); }};
    }

  private:
    template <class T>
    static Product ready(std::shared_ptr<T> object) {
        if (!object) {
            return Product{};
        }
        static_cast<AWSObjectProtocol&>(*object).updateModel();
        return Product(std::move(object));
    }
};

using AWSObjectMaker = StateObjectMaker<std::shared_ptr<AWSObjectBase>>;

// One row of the shadow-key table (model/state/StateObjectKeys.h).
template <class Maker>
struct StateObjectKeyRow {
    AWSTopicTable table;
    std::string_view key;
    Maker maker;  // empty: the class lives in a higher layer
};

// The tables from section key to class, built from the one shadow-key table
// (every key the robot uses, in the cloud link's order, with its class). A key
// whose class lives in a higher layer (the cloud link's own objects) has no
// maker until that layer gives it one with setMaker().
template <class Maker>
class StateObjectRegistry {
  public:
    using Product = typename Maker::Product;

    struct Entry {
        std::string key;
        Maker maker;  // empty: no class for the key (yet)
    };

    explicit StateObjectRegistry(const std::vector<StateObjectKeyRow<Maker>>& rows) {
        for (const auto& row : rows) {
            list(row.table).push_back({std::string(row.key), row.maker});
        }
    }

    // The keys of a table, in order, with their makers.
    const std::vector<Entry>& entries(AWSTopicTable table) const {
        return table == AWSTopicTable::staticTopic ? m_static : m_dynamic;
    }
    // The maker for a key; nullptr for an unknown key or one without a class.
    const Maker* find(AWSTopicTable table, std::string_view key) const {
        const Entry* entry = entryOf(entries(table), key);
        return entry != nullptr && entry->maker ? &entry->maker : nullptr;
    }
    // Gives a listed key its class; false (and no change) for a key not listed,
    // which the registering layer must handle: a registration cannot fail unseen.
    [[nodiscard]] bool setMaker(AWSTopicTable table, std::string_view key, Maker maker) {
        Entry* entry = entryOf(list(table), key);
        if (entry == nullptr) {
            return false;
        }
        entry->maker = maker;
        return true;
    }

    // An incoming section: a dictionary builds with fromDictionary, a list with
    // fromArray (each runs updateModel() once). Unknown keys, keys without a
    // class and any other value give no object.
    Product makeObject(AWSTopicTable table, std::string_view key, const Value& section) const {
        const Maker* maker = find(table, key);
        if (maker == nullptr) {
            return Product{};
        }
        if (const ValueMap* dictionary = section.map()) {
            return maker->fromDictionary(*dictionary);
        }
        if (const ValueList* array = section.list()) {
            return maker->fromArray(*array);
        }
        return Product{};
    }

  private:
    std::vector<Entry>& list(AWSTopicTable table) {
        return table == AWSTopicTable::staticTopic ? m_static : m_dynamic;
    }
    template <class List>
    static auto entryOf(List& list, std::string_view key) -> decltype(&list.front()) {
        for (auto& entry : list) {
            if (entry.key == key) {
                return &entry;
            }
        }
        return nullptr;
    }

    std::vector<Entry> m_static;
    std::vector<Entry> m_dynamic;
};

// The registry of the model's classes, each built as its base. One per runtime.
class AWSObjectRegistry : public StateObjectRegistry<AWSObjectMaker> {
  public:
    AWSObjectRegistry();

    // The registry of the runtime in force.
    static std::shared_ptr<AWSObjectRegistry> shared();
};

}  // namespace quellarion
