#pragma once

#include "protocol/answers/Response.h"

namespace quellarion {

// Receives every finding of the answer parsers. The Bluetooth link's response
// manager implements it; nothing comes back to the parser.
class BleResponseProtocol {
  public:
    virtual ~BleResponseProtocol() = default;
    virtual void finishParsing(const Response& response) = 0;
};

}  // namespace quellarion
