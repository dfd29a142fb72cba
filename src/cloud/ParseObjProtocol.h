#pragma once

#include "cloud/CloudStateObject.h"

namespace quellarion {

// Receives each state object the cloud parser builds (the cloud service
// manager, which applies it to the cloud's state holders).
class ParseObjProtocol {
  public:
    virtual ~ParseObjProtocol() = default;
    // One object, as its kind; an empty pointer does nothing.
    virtual void parseObject(const CloudStateObject& obj) = 0;
};

}  // namespace quellarion
