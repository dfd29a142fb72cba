/*
 * Looks up values in the argument list and maps a host passes, by position or by key, and turns a
 * missing entry into an empty result so that callers need a single check. The pointer-returning
 * readers hand out a view of the caller's data, while the number and flag readers return values.
 */
#include "protocol/commands/HostArguments.h"

namespace quellarion::detail {

const Value* firstArgument(const std::optional<ValueList>& args) {
    if (!args || args->empty()) {
        return nullptr;
    }
    // Points into the caller's own list, so it must not be kept after that list changes or goes
    // away.
    return &args->front();
}

const ValueMap* firstMap(const std::optional<ValueList>& args) {
    const Value* first = firstArgument(args);
    return first ? first->map() : nullptr;
}

std::optional<std::int64_t> integerEntry(const ValueMap& map, std::string_view key) {
    const Value* value = map.find(key);
    return value ? value->integerValue() : std::nullopt;
}

std::optional<std::uint8_t> unsignedByteEntry(const ValueMap& map, std::string_view key) {
    const Value* value = map.find(key);
    return value ? value->unsignedByteValue() : std::nullopt;
}

std::optional<bool> boolEntry(const ValueMap& map, std::string_view key) {
    const Value* value = map.find(key);
    return value ? value->boolValue() : std::nullopt;
}

const std::string* textEntry(const ValueMap& map, std::string_view key) {
    const Value* value = map.find(key);
    return value ? value->text() : nullptr;
}

const ValueMap* mapEntry(const ValueMap& map, std::string_view key) {
    const Value* value = map.find(key);
    return value ? value->map() : nullptr;
}

}  // namespace quellarion::detail
