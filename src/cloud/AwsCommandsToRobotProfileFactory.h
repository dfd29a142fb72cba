#pragma once

#include "cloud/AwsProfileFactoryProtocol.h"

namespace quellarion {

// The builder of the robot's profiles ("FFF7", "FFE9"): shadow updates of
// "led", "cycleInfo", "cleaningMode", "filterBagIndication", "laser",
// "cameraLedSettings", and the "joystick" and "temperature" requests of the
// dynamic topic. The object must be of the row's class; any other command of
// these profiles gives no document.
class AwsCommandsToRobotProfileFactory final : public AwsProfileFactoryProtocol {
  public:
    std::string createStringJson(const ApplicationCommand& appCommand, std::uint8_t command,
                                 TopicType topicType, const AwsDocumentParams& params,
                                 const CloudRequestContext& context) const override;
    std::string getProfileName() const override { return profileName; }

    const std::string profileName = "FFF7";
};

}  // namespace quellarion
