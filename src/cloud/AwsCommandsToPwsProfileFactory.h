#pragma once

#include "cloud/AwsProfileFactoryProtocol.h"

namespace quellarion {

// The builder of the power supply's profiles ("FFF8", "FFF9"): shadow updates
// of "inwat", "weeklySettings", "delay", "featureEn" and "systemState" (the
// time-zone name in the "reported" section), and the empty shadow request of
// the status burst (systemStatus07). The object must be of the row's class;
// any other command of these profiles gives no document.
class AwsCommandsToPwsProfileFactory final : public AwsProfileFactoryProtocol {
  public:
    std::string createStringJson(const ApplicationCommand& appCommand, std::uint8_t command,
                                 TopicType topicType, const AwsDocumentParams& params,
                                 const CloudRequestContext& context) const override;
    std::string getProfileName() const override { return profileName; }

    const std::string profileName = "FFF8";
};

}  // namespace quellarion
