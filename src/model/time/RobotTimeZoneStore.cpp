#include "model/time/RobotTimeZoneStore.h"

#include <string>

#include "model/time/RobotCalendar.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

static_assert(RobotTimeZoneStore::kMaxOffsetMinutes * 60 == RobotTimeZone::kMaxOffset.count(),
              "a stored zone is one a robot calendar can form");

std::optional<int> RobotTimeZoneStore::storedZone() {
    auto stored = platform::Runtime::current().defaults().integer(std::string(kKey));
    if (!stored || !isZone(*stored)) {
        return std::nullopt;
    }
    return static_cast<int>(*stored);
}

bool RobotTimeZoneStore::store(std::int64_t minutesEastOfGMT) {
    if (!isZone(minutesEastOfGMT)) {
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
