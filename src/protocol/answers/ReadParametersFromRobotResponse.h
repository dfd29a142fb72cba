#pragma once

#include "protocol/answers/ResponseProfile.h"

namespace quellarion {

// Answers of the robot parameter read profile: matched against the queue, read
// nothing.
class ReadParametersFromRobotResponse final : public ResponseProfile {
  public:
    using ResponseProfile::ResponseProfile;
};

}  // namespace quellarion
