/*
 * Chooses a builder by exact comparison of the profile key and hands the caller a new one that it
 * owns. A null result means an unknown key and has to be checked before use.
 */
#include "cloud/AwsProfileFactory.h"

#include "cloud/AwsCommandsToCloud.h"
#include "cloud/AwsCommandsToPwsProfileFactory.h"
#include "cloud/AwsCommandsToRobotProfileFactory.h"

namespace quellarion {

std::unique_ptr<AwsProfileFactoryProtocol> AwsProfileFactory::getFactory(
    std::string_view factoryKey) {
    if (factoryKey == "FFF8" || factoryKey == "FFF9") {
        return std::make_unique<AwsCommandsToPwsProfileFactory>();
    }
    if (factoryKey == "FFE9" || factoryKey == "FFF7") {
        return std::make_unique<AwsCommandsToRobotProfileFactory>();
    }
    if (factoryKey == "FFFD") {
        return std::make_unique<AwsCommandsToCloud>();
    }
    return nullptr;
}

}  // namespace quellarion
