/*
 * Reads a track point from a dictionary and writes it back under the same three keys, each field
 * being read independently of the others.
 */
#include "model/holders/Coordinate.h"

#include "model/state/AWSObjectBase.h"

namespace quellarion {

Coordinate::Coordinate(const ValueMap& dictionary)
    : seq(detail::readNumber(dictionary, "seq")),
      x(detail::readNumber(dictionary, "x")),
      y(detail::readNumber(dictionary, "y")) {}

ValueMap Coordinate::toDict() const {
    return FieldTable().add("seq", seq).add("x", x).add("y", y).take();
}

}  // namespace quellarion
