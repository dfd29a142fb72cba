#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "model/session/CommandArgument.h"
#include "protocol/commands/CommandTable.h"
#include "protocol/commands/DataBankType.h"

namespace quellarion {

// Commands compared by case only.
template <class T>
struct EnumTypeEquatable {
    static bool sameType(const T& lhs, const T& rhs) { return lhs.kind() == rhs.kind(); }
};

// One internal command to the power supply or the robot behind it: its case
// and, for twelve cases, a payload. Display name, profile and command byte are
// fixed by the case (the command table).
class ApplicationCommand : public EnumTypeEquatable<ApplicationCommand> {
  public:
    using Case = CommandCase;

    struct Joystick {
        JoystickDirection direction = JoystickDirection::stop;
        SpeedLevel speed = SpeedLevel::zero;
    };
    using Payload = std::variant<std::monostate, Joystick, LedModel, std::shared_ptr<InWatModel>,
                                 float, std::string, std::shared_ptr<WeeklyModel>, DelayModel,
                                 QuickModeFeatureModel, DataBankType, CommandArguments>;

    // A command of the given case. A case with a payload gets a neutral one
    // (a stop step, empty models, bank A, an empty list); use the named makers
    // to give it its own.
    ApplicationCommand(Case c);  // NOLINT: a case is a command

    static ApplicationCommand joystick(JoystickDirection direction, SpeedLevel speed);
    static ApplicationCommand led(LedModel ledModel);
    static ApplicationCommand setInWatParams(std::shared_ptr<InWatModel> model);
    static ApplicationCommand cycleTime(float newTime);
    static ApplicationCommand navigateMethodCleanMode(std::string modeName);
    static ApplicationCommand weeklyTimerSettings(std::shared_ptr<WeeklyModel> weeklyModel);
    static ApplicationCommand weeklySingleDay(std::shared_ptr<WeeklyModel> weeklyModel);
    static ApplicationCommand isRepeatMode(std::shared_ptr<WeeklyModel> weeklyModel);
    static ApplicationCommand delaySettings(DelayModel delay);
    static ApplicationCommand featureEnableDisable(QuickModeFeatureModel model);
    static ApplicationCommand getSystemData(DataBankType type);
    // The list the Wi-Fi validator builds: the name's and the password's
    // character counts (integers), each character as a text, the security byte.
    static ApplicationCommand wifiParams(CommandArguments wifiParams);

    Case kind() const { return m_case; }
    const Payload& payload() const { return m_payload; }

    // The display name of the table; for navigateMethodCleanMode
    // "Set Cleaning Mode " followed by the mode name, reduced to the characters
    // a mode name can hold (letters, digits, blank and + - = ( ) . ! _ /), so
    // that host text can never add brackets, colons or line breaks to a frame
    // header or a log line.
    std::string getCommandName() const;
    // The upper-case profile key.
    std::string getProfileName() const;
    ProfileNames profile() const { return commandTableEntry(m_case).profile; }
    std::uint8_t getCommandByte() const { return commandTableEntry(m_case).byte; }
    // The argument list handed to the transport with the command; absent for
    // most commands, present but empty for timeZone.
    std::optional<CommandArguments> getExtraArgs() const;

    // What a log line may show of the command: its display name, never its
    // payload (the Wi-Fi payload holds the password).
    std::string description() const { return getCommandName(); }

    // Same case, whatever the payloads.
    bool operator==(const ApplicationCommand& other) const { return sameType(*this, other); }

  private:
    ApplicationCommand(Case c, Payload payload) : m_case(c), m_payload(std::move(payload)) {}

    Case m_case;
    Payload m_payload;
};

}  // namespace quellarion
