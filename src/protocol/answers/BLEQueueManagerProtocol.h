#pragma once

#include "protocol/commands/OperationIdentifier.h"

namespace quellarion {

// What the answer parsers need of the Bluetooth command queue: the queue sees
// the identifier of every answer, pops or retries its waiting command by its
// own rules, and says whether the answer goes on to the parser's handlers. The
// Bluetooth link implements it.
class BLEQueueManagerProtocol {
  public:
    virtual ~BLEQueueManagerProtocol() = default;
    // False: hand the answer to the handlers; true: drop it.
    virtual bool response(const OperationIdentifier& identifier) = 0;
};

}  // namespace quellarion
