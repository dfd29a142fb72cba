#pragma once

#include <optional>
#include <utility>

#include "quellarion/Value.h"

namespace quellarion {

// Extra entries of one analytics record's "meta_data". An entry whose value is
// Null stands for an absent value: it removes the entry of the same name (letter
// case ignored) that an earlier source put there. Every value must be a JSON
// value (no NaN, text in UTF-8); a record that cannot be written as JSON is not
// kept.
struct AnalyticsMetaData {
    std::optional<ValueMap> metaDict;

    static AnalyticsMetaData unspecified(std::optional<ValueMap> metaDict) {
        return AnalyticsMetaData{std::move(metaDict)};
    }
};

}  // namespace quellarion
