#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quellarion {

// Namespace of the profile keys: a profile groups the commands of one part of
// the power supply and selects the packet factory and the answer parser.
class ProfileAPI {
  public:
    enum class ProfileNames : std::uint8_t {
        CommandsToRobot,                // "FFF7"
        CommandsToPWS,                  // "FFF8"
        WriteParametersToRobot,         // "FFE9"
        WriteParametersToPws,           // "FFF9"
        ReadParametersFromPWS,          // "FFFA"
        ReadParametersFromRobot,        // "FFEA"
        UploadBurnFirmware,             // "FFFB"
        GetStatusRead,                  // "FFFC"
        ReadInternalsParams,            // "FFFD"
        SendWifParameters,              // "FFFE"
        ProductionTesterTechnicianApp,  // "FFFF"
    };

    static constexpr std::array<ProfileNames, 11> kAllCases{
        ProfileNames::CommandsToRobot,
        ProfileNames::CommandsToPWS,
        ProfileNames::WriteParametersToRobot,
        ProfileNames::WriteParametersToPws,
        ProfileNames::ReadParametersFromPWS,
        ProfileNames::ReadParametersFromRobot,
        ProfileNames::UploadBurnFirmware,
        ProfileNames::GetStatusRead,
        ProfileNames::ReadInternalsParams,
        ProfileNames::SendWifParameters,
        ProfileNames::ProductionTesterTechnicianApp,
    };

    // The four upper-case hexadecimal digits of the key.
    static constexpr std::string_view rawValue(ProfileNames name) {
        switch (name) {
            case ProfileNames::CommandsToRobot:
                return "FFF7";
            case ProfileNames::CommandsToPWS:
                return "FFF8";
            case ProfileNames::WriteParametersToRobot:
                return "FFE9";
            case ProfileNames::WriteParametersToPws:
                return "FFF9";
            case ProfileNames::ReadParametersFromPWS:
                return "FFFA";
            case ProfileNames::ReadParametersFromRobot:
                return "FFEA";
            case ProfileNames::UploadBurnFirmware:
                return "FFFB";
            case ProfileNames::GetStatusRead:
                return "FFFC";
            case ProfileNames::ReadInternalsParams:
                return "FFFD";
            case ProfileNames::SendWifParameters:
                return "FFFE";
            case ProfileNames::ProductionTesterTechnicianApp:
                return "FFFF";
        }
        return "";
    }

    // Exactly one of the eleven upper-case keys; nothing for any other text.
    static constexpr std::optional<ProfileNames> fromRawValue(std::string_view raw) {
        for (auto name : kAllCases) {
            if (rawValue(name) == raw) {
                return name;
            }
        }
        return std::nullopt;
    }
};

using ProfileNames = ProfileAPI::ProfileNames;

}  // namespace quellarion
