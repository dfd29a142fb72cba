#pragma once

#include "quellarion/Value.h"

namespace quellarion {

// merge() on a host dictionary: every entry of other is copied into into;
// an entry without a value is copied as such (the key stays present).
void merge(ValueMap& into, const ValueMap& other);

}  // namespace quellarion
