/*
 * Keeps the robot's time zone in the defaults store and answers reads from a one-entry cache. A
 * read takes the store's change version, returns the cached zone if that version still matches,
 * and otherwise reads the key and refills the cache under the mutex. Writes leave the cache alone
 * and rely on the version moving on.
 */
#include "model/time/RobotTimeZoneStore.h"

#include <cstdint>
#include <mutex>
#include <string>

#include "model/time/RobotCalendar.h"
#include "platform/DeviceCalendar.h"
#include "platform/Runtime.h"

namespace quellarion {

static_assert(RobotTimeZoneStore::kMaxOffsetMinutes * 60 == RobotTimeZone::kMaxOffset.count(),
              "a stored zone is one a robot calendar can form");

namespace {

// The zone last read, kept with the store's change version before that read:
// a temperature answer's shift then reads no store while nothing was written.
struct ReadZone {
    std::uint64_t version = 0;
    std::optional<int> zone;
};

std::mutex g_readZoneMutex;
std::optional<ReadZone> g_readZone;

std::optional<int> readZone(const platform::DefaultsStore& defaults) {
    const auto stored = defaults.integer(std::string(RobotTimeZoneStore::kKey));
    if (!stored || !RobotTimeZoneStore::isZone(*stored)) {
        return std::nullopt;
    }
    return static_cast<int>(*stored);
}

}  // namespace

std::optional<int> RobotTimeZoneStore::storedZone() {
    const auto& defaults = platform::Runtime::current().defaults();
    // Taken before the read: a write landing in between leaves the new entry under the old
    // version, so the next call reads again.
    const std::uint64_t version = defaults.changeVersion();
    {
        std::lock_guard lock(g_readZoneMutex);
        // A cached "no zone" counts as a hit too, so an absent key is not looked up again.
        if (g_readZone && g_readZone->version == version) {
            return g_readZone->zone;
        }
    }
    const auto zone = readZone(defaults);
    std::lock_guard lock(g_readZoneMutex);
    g_readZone = ReadZone{version, zone};
    return zone;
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
    // The offset counts seconds: -12600 gives -210 minutes.
    const auto offset = calendar->zoneOffset(calendar->now());
    // Integer division truncates toward zero, as the offset in minutes must.
    return static_cast<int>(offset.count() / 60);
}

int RobotTimeZoneStore::zoneOrDeviceOffset() {
    // Tests presence, not value, so a stored 0 is returned.
    if (auto zone = storedZone()) {
        return *zone;
    }
    return deviceOffsetMinutes();
}

}  // namespace quellarion
