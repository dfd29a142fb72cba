/*
 * Turns dictionary entries into typed fields of state objects. The detail readers look up a key,
 * treat an absent or Null value as nothing and convert the rest; the readField overloads choose a
 * reader by the type of the field. An optional field is overwritten by each read, even with
 * nothing, while a plain field changes only when a value was read.
 */
#include "model/state/AWSObjectBase.h"

#include "model/state/StateObjectKeys.h"
#include "platform/Runtime.h"

namespace quellarion {

// ---------------------------------------------------------------- AWSObjectBase

std::shared_ptr<AWSObjectBase> AWSObjectBase::fromDictionary(const ValueMap& dictionary) {
    return build<AWSObjectBase>(dictionary);
}

std::shared_ptr<AWSObjectBase> AWSObjectBase::fromArray(const ValueList& array) {
    return build<AWSObjectBase>(array);
}

// The base takes nothing from either form of input.
void AWSObjectBase::readDictionary(const ValueMap&) {}

void AWSObjectBase::readArray(const ValueList&) {}

// ---------------------------------------------------------------- readers

namespace detail {

namespace {

// Folds a missing key and an explicit Null into one nullptr, so the readers built on it need a
// single test. The pointer is the one find returned, not a copy, and must not be kept beyond the
// dictionary.
const Value* present(const ValueMap& dictionary, std::string_view key) {
    const Value* value = dictionary.find(key);
    if (value == nullptr || value->isNull()) {
        return nullptr;
    }
    return value;
}

}  // namespace

std::optional<NumberValue> readNumber(const ValueMap& dictionary, std::string_view key) {
    if (const Value* value = present(dictionary, key)) {
        return NumberValue::from(*value);
    }
    return std::nullopt;
}

std::optional<std::int64_t> readInteger(const ValueMap& dictionary, std::string_view key) {
    if (auto number = readNumber(dictionary, key)) {
        // Nothing can come from either step: no number under the key, or a number for which
        // exactInteger has no result.
        return number->exactInteger();
    }
    return std::nullopt;
}

std::optional<std::string> readText(const ValueMap& dictionary, std::string_view key) {
    if (const Value* value = present(dictionary, key); value && value->text()) {
        return *value->text();
    }
    return std::nullopt;
}

std::optional<bool> readBoolean(const ValueMap& dictionary, std::string_view key) {
    auto number = readNumber(dictionary, key);
    if (!number) {
        return std::nullopt;
    }
    // A real Boolean is tried first, then the numeric spelling: 1 gives true, 0 gives false, and 2
    // gives nothing instead of counting as true.
    if (auto b = number->value().boolValue()) {
        return *b;
    }
    auto exact = number->exactInteger();
    if (exact && (*exact == 0 || *exact == 1)) {
        return *exact == 1;
    }
    return std::nullopt;
}

const ValueMap* readDictionary(const ValueMap& dictionary, std::string_view key) {
    if (const Value* value = present(dictionary, key)) {
        return value->map();
    }
    return nullptr;
}

const ValueList* readList(const ValueMap& dictionary, std::string_view key) {
    if (const Value* value = present(dictionary, key)) {
        return value->list();
    }
    return nullptr;
}

// Unlike the dictionary readers, this does not filter Null: a Null element comes back as a pointer
// to it, and nullptr means no list or an index past its end.
const Value* argument(const std::optional<ValueList>& list, std::size_t index) {
    if (!list || index >= list->size()) {
        return nullptr;
    }
    return &(*list)[index];
}

}  // namespace detail

// ---------------------------------------------------------------- field readers

void readField(const ValueMap& dictionary, std::string_view key,
               std::optional<NumberValue>& field) {
    // Assigned without a test, so reading a dictionary that lacks the key clears a value left by
    // an earlier read.
    field = detail::readNumber(dictionary, key);
}

void readField(const ValueMap& dictionary, std::string_view key,
               std::optional<std::string>& field) {
    field = detail::readText(dictionary, key);
}

void readField(const ValueMap& dictionary, std::string_view key, std::optional<bool>& field) {
    field = detail::readBoolean(dictionary, key);
}

void readField(const ValueMap& dictionary, std::string_view key,
               std::optional<std::int64_t>& field) {
    field = detail::readInteger(dictionary, key);
}

void readField(const ValueMap& dictionary, std::string_view key, NumberValue& field) {
    // A plain field has no way to say absent, so a failed read leaves it alone: a field holding 5
    // still holds 5 when the key is missing or Null.
    if (auto number = detail::readNumber(dictionary, key)) {
        field = *number;
    }
}

void readField(const ValueMap& dictionary, std::string_view key, bool& field) {
    // The condition tests whether a Boolean was read, not its value, so a false in the dictionary
    // does overwrite a true field.
    if (auto flag = detail::readBoolean(dictionary, key)) {
        field = *flag;
    }
}

void readField(const ValueMap& dictionary, std::string_view key, std::int64_t& field) {
    // Likewise a 0 that was read is stored; only a missing or unconvertible value is skipped.
    if (auto number = detail::readInteger(dictionary, key)) {
        field = *number;
    }
}

// ---------------------------------------------------------------- AWSObjectRegistry

AWSObjectRegistry::AWSObjectRegistry()
    : StateObjectRegistry(stateObjectKeyRows<AWSObjectMaker>()) {}

// One registry per runtime; its constructor hands the key rows to the base class, so they are in
// place before anyone can use it.
std::shared_ptr<AWSObjectRegistry> AWSObjectRegistry::shared() {
    return platform::Runtime::current().singleton<AWSObjectRegistry>();
}

}  // namespace quellarion
