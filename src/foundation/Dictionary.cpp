#include "foundation/Dictionary.h"

namespace quellarion {

void merge(ValueMap& into, const ValueMap& other) {
    // A Null entry is copied like any other: the key stays present.
    into.merge(other);
}

}  // namespace quellarion
