#pragma once

#include <optional>
#include <string>
#include <utility>

#include "protocol/factories/ProfileFactoryProtocol.h"

namespace quellarion {

// The frames of the power-supply settings ("FFF9"): timers, delay, quick-start buttons, in-water
// parameters, clock.
class WriteParametersToPWSFactory final : public ProfileFactoryProtocol {
  public:
    explicit WriteParametersToPWSFactory(std::string profileName)
        : profileName(std::move(profileName)) {}

    std::optional<Bytes> createPacket(const ApplicationCommand& appCommand, std::uint8_t command,
                                      const std::optional<CommandArguments>& params) const override;
    std::string getProfileName() const override { return profileName.value_or(""); }

    // The argument bytes; nothing when a value does not fit its byte or field.
    std::optional<Bytes> createArgsForPacket(const ApplicationCommand& appCommand,
                                             const std::optional<CommandArguments>& fromArgs) const;

    // The weekly timer: 00 (repeating) or 01, the frequency, then one day slot
    // per weekday from Monday to Sunday (a slot without a date as its day and
    // FF FF FF FF). No bytes when the flag, the frequency or the slot list is absent.
    static std::optional<Bytes> createWeeklyPacket(const WeeklyModel& from);
    // The same two bytes and the slot of the first operation.
    static std::optional<Bytes> createWeeklySingleDayPacket(const WeeklyModel& from);
    // Day, on/off, hours, minutes (FF when absent) and mode byte of one slot; no
    // bytes when the day, the flag or the mode is absent.
    static std::optional<Bytes> createWeekDayPacket(const TaskOperation& operation);
    // Whether a slot's day number fits its byte (0 to 255).
    static bool dayIndexFits(std::int64_t dayIndex);
    // Length code, FF, on/off, start hour and minutes, mode byte; no bytes when
    // a value is missing.
    static std::optional<Bytes> createDelayPacket(const DelayModel& from);
    // One byte with only the button's quick-start bit set when it is enabled,
    // 00 when it is not; no bytes when the type or the flag is absent.
    static std::optional<Bytes> createQuickStartPacket(const QuickModeFeatureModel& from);
    // The measuring interval, then the pre-hold time, one byte each; no bytes
    // when either is absent, nothing when either does not fit a byte.
    static std::optional<Bytes> createInWatPacket(const InWatModel& from);

    std::optional<std::string> profileName;
};

}  // namespace quellarion
