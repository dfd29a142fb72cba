#include "model/time/RobotTimeZoneStore.h"

#include <string>

#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

namespace {

bool plausible(std::int64_t minutes) {
    return minutes >= -RobotTimeZoneStore::kMaxOffsetMinutes &&
           minutes <= RobotTimeZoneStore::kMaxOffsetMinutes;
}

}  // namespace

std::optional<int> RobotTimeZoneStore::storedZone() {
    auto stored = platform::Runtime::current().defaults().integer(std::string(kKey));
    if (!stored || !plausible(*stored)) {
        return std::nullopt;
    }
    return static_cast<int>(*stored);
}

bool RobotTimeZoneStore::store(std::int64_t minutesEastOfGMT) {
    if (!plausible(minutesEastOfGMT)) {
        return false;
    }
    platform::Runtime::current().defaults().set(std::string(kKey), Value(minutesEastOfGMT));
    return true;
}

void RobotTimeZoneStore::clear() {
    platform::Runtime::current().defaults().remove(std::string(kKey));
}

int RobotTimeZoneStore::deviceOffsetMinutes() {
    auto calendar = platform::Runtime::current().layer<platform::DeviceCalendar>();
    const auto offset = calendar->zoneOffset(calendar->now());
    // Integer division truncates toward zero, as the offset in minutes must.
    return static_cast<int>(offset.count() / 60);
}

int RobotTimeZoneStore::zoneOrDeviceOffset() {
    if (auto zone = storedZone()) {
        return *zone;
    }
    return deviceOffsetMinutes();
}

}  // namespace quellarion
