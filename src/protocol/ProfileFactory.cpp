/*
 * Turns a profile key into the factory object that builds the packets of that profile. The key
 * text is first resolved to a ProfileNames case, and a switch then picks the concrete factory. The
 * factories receive the original key text, not the enum case, and the caller owns the result. Null
 * stands both for a key that resolves to nothing and for a profile that has no packet factory, so
 * callers have to test the pointer before using it.
 */
#include "protocol/ProfileFactory.h"

#include <string>

#include "protocol/CommandsToPWSFactory.h"
#include "protocol/CommandsToRobotFactory.h"
#include "protocol/ReadInternalParamsFactory.h"
#include "protocol/ReadParametersFromPWSFactory.h"
#include "protocol/ReadParametersFromRobotFactory.h"
#include "protocol/TechnicianAppFactory.h"
#include "protocol/UploadBurnFirmwareFactory.h"
#include "protocol/WifiParametersProfileFactory.h"
#include "protocol/WriteParametersToPWSFactory.h"
#include "protocol/WriteParametersToRobotFactory.h"

namespace quellarion {

std::unique_ptr<ProfileFactoryProtocol> ProfileFactory::getFactory(
    std::string_view factoryKey) const {
    const auto profile = ProfileAPI::fromRawValue(factoryKey);
    if (!profile) {
        return nullptr;
    }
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
        // A known profile without a packet factory; the caller cannot tell this null from that of
        // an unknown key.
        case ProfileNames::GetStatusRead:
            return nullptr;
        case ProfileNames::ReadInternalsParams:
            return std::make_unique<ReadInternalParamsFactory>(key);
        case ProfileNames::SendWifParameters:
            return std::make_unique<WifiParametersProfileFactory>(key);
        case ProfileNames::ProductionTesterTechnicianApp:
            return std::make_unique<TechnicianAppFactory>(key);
    }
    // Covers a value that none of the cases lists. The switch has no default, so a compiler that
    // checks enum switches can point out a newly added profile.
    return nullptr;
}

}  // namespace quellarion
