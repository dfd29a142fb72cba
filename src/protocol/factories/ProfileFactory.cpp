/*
 * Chooses the packet factory for a profile key and hands the caller ownership of a new one. The
 * key is first parsed to a profile, which selects the class, and the same text is then given to
 * the factory as its name. A null result means the key cannot be used to build packets, so callers
 * must test for it.
 */
#include "protocol/factories/ProfileFactory.h"

#include <string>

#include "protocol/factories/CommandsToPWSFactory.h"
#include "protocol/factories/CommandsToRobotFactory.h"
#include "protocol/factories/ReadInternalParamsFactory.h"
#include "protocol/factories/ReadParametersFromPWSFactory.h"
#include "protocol/factories/ReadParametersFromRobotFactory.h"
#include "protocol/factories/TechnicianAppFactory.h"
#include "protocol/factories/UploadBurnFirmwareFactory.h"
#include "protocol/factories/WifiParametersProfileFactory.h"
#include "protocol/factories/WriteParametersToPWSFactory.h"
#include "protocol/factories/WriteParametersToRobotFactory.h"

namespace quellarion {

std::unique_ptr<ProfileFactoryProtocol> ProfileFactory::getFactory(
    std::string_view factoryKey) const {
    const auto profile = ProfileAPI::fromRawValue(factoryKey);
    if (!profile) {
        return nullptr;
    }
    // An owned copy, so the factory does not depend on the caller's view after this call.
    std::string key(factoryKey);
    switch (*profile) {
        case ProfileNames::CommandsToRobot:
            return std::make_unique<CommandsToRobotFactory>(key);
        case ProfileNames::CommandsToPWS:
            return std::make_unique<CommandsToPWSFactory>(key);
        case ProfileNames::WriteParametersToRobot:
            return std::make_unique<WriteParametersToRobotFactory>(key);
        case ProfileNames::WriteParametersToPws:
            return std::make_unique<WriteParametersToPWSFactory>(key);
        case ProfileNames::ReadParametersFromPWS:
            return std::make_unique<ReadParametersFromPWSFactory>(key);
        case ProfileNames::ReadParametersFromRobot:
            return std::make_unique<ReadParametersFromRobotFactory>(key);
        case ProfileNames::UploadBurnFirmware:
            return std::make_unique<UploadBurnFirmwareFactory>(key);
        // A known profile without a factory; the caller gets the same null as for an unknown key.
        case ProfileNames::GetStatusRead:
            return nullptr;
        case ProfileNames::ReadInternalsParams:
            return std::make_unique<ReadInternalParamsFactory>(key);
        case ProfileNames::SendWifParameters:
            return std::make_unique<WifiParametersProfileFactory>(key);
        case ProfileNames::ProductionTesterTechnicianApp:
            return std::make_unique<TechnicianAppFactory>(key);
    }
    // Reached only for a value outside the listed cases. The switch has no default label, which
    // lets compilers warn when a new profile is not handled.
    return nullptr;
}

}  // namespace quellarion
