/*
 * Helpers for value maps: copying one map into another, spotting keys that name credentials, and
 * storing a value under a key whatever its letter case.
 */
#include "foundation/Dictionary.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "foundation/vocabulary/Graphemes.h"

namespace quellarion {

void merge(ValueMap& into, const ValueMap& other) {
    // A Null entry is copied like any other: the key stays present.
    into.merge(other);
}

// Compares whole names, so "AccessKey" matches but "my_token" does not. Entries in the list must
// be lower case, because only the key is lowered.
bool isCredentialKey(std::string_view key) {
    static const char* const kCredentialKeys[] = {
        "token",    "refresh_token", "refreshtoken",    "accesskey",     "mob_token",
        "mobtoken", "secretkey",     "sessiontoken",    "identitytoken", "securitystamp",
        "password", "appkey",        "secretaccesskey", "accesskeyid"};
    std::string lower(key);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(std::begin(kCredentialKeys), std::end(kCredentialKeys),
                       [&](const char* k) { return lower == k; });
}

void setCaseInsensitive(ValueMap& into, const std::string& key, std::optional<Value> value) {
    // The matching key is copied out and the loop left before the map is changed, so no iterator
    // is in use during the change.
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
