#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
// override). Each class offers `fromDictionary` and `fromArray` for that.
//
// toDict() (JSONAble) is each class's own field table, in declaration order:
// present fields under their own names, nested objects as nested maps.
class AWSObjectBase : public JSONAble, public AWSObjectProtocol {
  public:
    AWSObjectBase() = default;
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

// Which table a section's key is looked up in: the shadow document's keys or
// the descriptions of dynamic-topic messages.
enum class AWSTopicTable { staticTopic, dynamicTopic };

// How one class is built from a section.
struct AWSObjectMaker {
    std::shared_ptr<AWSObjectBase> (*fromDictionary)(const ValueMap&) = nullptr;
    std::shared_ptr<AWSObjectBase> (*fromArray)(const ValueList&) = nullptr;

    explicit operator bool() const { return fromDictionary != nullptr && fromArray != nullptr; }

    template <class T>
    static AWSObjectMaker of() {
        return {
            [](const ValueMap& d) -> std::shared_ptr<AWSObjectBase> {
                return T::fromDictionary(d);
            },
            [](const ValueList& a) -> std::shared_ptr<AWSObjectBase> { return T::fromArray(a); }};
    }
};

// The tables from section key to class, built from the one shadow-key table
// (every key the robot uses, in the cloud link's order, with its class); a key
// whose class lives in a higher layer (the cloud link's own objects) is filled
// in by that layer with setMaker().
class AWSObjectRegistry {
  public:
    struct Entry {
        std::string key;
        AWSObjectMaker maker;  // empty: no class for the key (yet)
    };

    AWSObjectRegistry();

    // The registry of the runtime in force.
    static std::shared_ptr<AWSObjectRegistry> shared();

    // The keys of a table, in order, with their makers.
    const std::vector<Entry>& entries(AWSTopicTable table) const;
    // The maker for a key; nullptr for an unknown key or one without a class.
    const AWSObjectMaker* find(AWSTopicTable table, std::string_view key) const;
    // Gives a listed key its class; false (and no change) for a key not listed,
    // which the registering layer must handle: a registration cannot fail unseen.
    [[nodiscard]] bool setMaker(AWSTopicTable table, std::string_view key, AWSObjectMaker maker);

    // An incoming section: a dictionary builds with fromDictionary, a list with
    // fromArray, then updateModel() runs once. Unknown keys, keys without a class
    // and any other value give nullptr.
    std::shared_ptr<AWSObjectBase> makeObject(AWSTopicTable table, std::string_view key,
                                              const Value& section) const;

  private:
    std::vector<Entry> m_static;
    std::vector<Entry> m_dynamic;
};

}  // namespace quellarion
