#pragma once

#include "protocol/answers/ResponseProfile.h"

namespace quellarion {

// Answers of the robot command profile: the filter-indicator reset and the
// light acknowledgement.
class CommandsToRobotResponse final : public ResponseProfile {
  public:
    using ResponseProfile::ResponseProfile;

  protected:
    void buildIstructionDictionary() override;
    void setErrorHandlers() override;

  private:
    void ledAcknowledgement();
    void filterIndicatorError();
};

}  // namespace quellarion
