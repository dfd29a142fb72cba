#pragma once

#include "cloud/AwsProfileFactoryProtocol.h"

namespace quellarion {

// The builder of the cloud's own profile ("FFFD"): only the system-data
// upload on the dynamic topic, pretty-printed with every "/" unescaped; it
// needs a SystemData with both its content and its turn-on count.
class AwsCommandsToCloud final : public AwsProfileFactoryProtocol {
  public:
    std::string createStringJson(const ApplicationCommand& appCommand, std::uint8_t command,
                                 TopicType topicType, const AwsDocumentParams& params,
                                 const CloudRequestContext& context) const override;
    std::string getProfileName() const override { return profileName; }

    const std::string profileName = "FFFD";
};

}  // namespace quellarion
