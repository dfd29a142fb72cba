#pragma once

#include <memory>

#include "model/state/AWSObjectBase.h"

namespace quellarion {

// Receives each state object the cloud parser builds (the cloud service
// manager, which applies it to the cloud's state holders).
class ParseObjProtocol {
  public:
    virtual ~ParseObjProtocol() = default;
    // A null object does nothing.
    virtual void parseObject(const std::shared_ptr<AWSObjectBase>& obj) = 0;
};

}  // namespace quellarion
