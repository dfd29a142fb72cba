/*
 * Chooses the packet factory for a command and names the current weekday in the device's time
 * zone.
 */
#include "protocol/frames/Convertors.h"

#include <chrono>

#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"
#include "protocol/factories/CommandsToPWSFactory.h"
#include "protocol/factories/ProfileFactory.h"

namespace quellarion {

std::unique_ptr<ProfileFactoryProtocol> Convertors::getFactory(
    const ApplicationCommand& appCommand) {
    // Temperature skips the lookup by profile name and gets this factory whatever its own profile
    // is.
    if (appCommand.kind() == CommandCase::temperature) {
        return std::make_unique<CommandsToPWSFactory>(
            std::string(ProfileAPI::rawValue(ProfileNames::CommandsToPWS)));
    }
    return ProfileFactory().getFactory(appCommand.getProfileName());
}

std::optional<std::string> Convertors::getCurrentDay() {
    static constexpr const char* kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
    const auto calendar = platform::Runtime::current().layer<platform::DeviceCalendar>();
    const auto now = calendar->now();
    // The offset is added before rounding down, so the day changes at local midnight: Sunday 23:30
    // UTC at +2 hours is Monday.
    const auto local = std::chrono::floor<std::chrono::days>(now + calendar->zoneOffset(now));
    return kNames[std::chrono::weekday(local).c_encoding()];
}

}  // namespace quellarion
