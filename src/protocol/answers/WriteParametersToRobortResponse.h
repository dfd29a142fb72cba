#pragma once

#include "protocol/answers/ResponseProfile.h"

namespace quellarion {

// Answers of the robot parameter write profile: matched against the queue, read
// nothing.
class WriteParametersToRobortResponse final : public ResponseProfile {
  public:
    using ResponseProfile::ResponseProfile;
};

}  // namespace quellarion
