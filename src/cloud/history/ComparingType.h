#pragma once

#include <string>

namespace quellarion {

// The comparison of a history query's turn-on-count condition.
enum class ComparingType {
    lessThanOrEqual,  // "<="
    equal,            // "="
    lessThan,         // "<"
};

// The comparison's text in a key-condition expression.
std::string text(ComparingType type);

}  // namespace quellarion
