#pragma once

#include <memory>
#include <string_view>

#include "cloud/AwsProfileFactoryProtocol.h"

namespace quellarion {

// Picks the document builder of a command's profile key: "FFF8"/"FFF9" the
// power supply's, "FFE9"/"FFF7" the robot's, "FFFD" the cloud's; any other key
// (compared exactly) none.
class AwsProfileFactory {
  public:
    static std::unique_ptr<AwsProfileFactoryProtocol> getFactory(std::string_view factoryKey);
};

}  // namespace quellarion
