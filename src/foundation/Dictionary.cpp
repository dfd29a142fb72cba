#include "foundation/Dictionary.h"

#include "foundation/vocabulary/Graphemes.h"

namespace quellarion {

void merge(ValueMap& into, const ValueMap& other) {
    // A Null entry is copied like any other: the key stays present.
    into.merge(other);
}

void setCaseInsensitive(ValueMap& into, const std::string& key, std::optional<Value> value) {
    std::string target = key;
    for (const auto& entry : into) {
        if (equalIgnoringCase(entry.first, key)) {
            target = entry.first;
            break;
        }
    }
    if (value) {
        into.set(std::move(target), std::move(*value));
    } else {
        into.erase(target);
    }
}

}  // namespace quellarion
