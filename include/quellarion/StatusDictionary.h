#pragma once

#include <map>
#include <string>

namespace quellarion {

/// A result as the host receives it: one entry per reported status, from the
/// status code as text ("1", "-92", ...) to the status's description
/// ("StatusCode: 1 - Success"). Several results are combined with merge().
using StatusDictionary = std::map<std::string, std::string>;

/// Copies every entry of other into into; equal keys take other's value.
inline void merge(StatusDictionary& into, const StatusDictionary& other) {
    for (const auto& [code, description] : other) {
        into[code] = description;
    }
}

}  // namespace quellarion
