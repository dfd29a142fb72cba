/*
 * Answers calendar questions from the C library and the environment, keeping no state between
 * calls. Each lookup has a fallback instead of an error: offset 0, the zone "UTC", or 1 for
 * Sunday.
 */
#include <langinfo.h>
#include <locale.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "platform/linux/LinuxDeviceCalendar.h"

namespace quellarion::platform {

DeviceCalendar::Instant LinuxDeviceCalendar::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::seconds LinuxDeviceCalendar::zoneOffset(Instant at) const {
    const std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return std::chrono::seconds(0);
    }
    // Seconds east of UTC at that instant, daylight saving included: 7200 for Paris in July, 3600
    // in January.
    return std::chrono::seconds(local.tm_gmtoff);
}

std::string LinuxDeviceCalendar::zoneIdentifier() const {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name(tz);
        if (name.front() == ':') {
            name.erase(0, 1);
        }
        const auto pos = name.find("zoneinfo/");
        // The 9 is the length of "zoneinfo/": ":/usr/share/zoneinfo/Europe/Paris" gives
        // "Europe/Paris". A value without that part is returned as it stands.
        return pos == std::string::npos ? name : name.substr(pos + 9);
    }
    char target[512];
    const ssize_t n = readlink("/etc/localtime", target, sizeof(target) - 1);
    if (n > 0) {
        // readlink() adds no terminator, so the length comes from its result.
        const std::string path(target, static_cast<std::size_t>(n));
        const auto pos = path.find("zoneinfo/");
        if (pos != std::string::npos) {
            return path.substr(pos + 9);
        }
    }
    std::ifstream file("/etc/timezone");
    std::string name;
    if (file && std::getline(file, name) && !name.empty()) {
        return name;
    }
    return "UTC";
}

int LinuxDeviceCalendar::firstWeekday() const {
    // glibc gives the first weekday relative to the locale's "week-1stday"
    // (19971130 is a Sunday, 19971201 a Monday).
    locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) {
        return 1;
    }
    const char* first = nl_langinfo_l(_NL_TIME_FIRST_WEEKDAY, loc);
    // For this item the returned pointer is itself the number, not an address to read.
    const auto weekOneDay = static_cast<std::int64_t>(
        reinterpret_cast<std::intptr_t>(nl_langinfo_l(_NL_TIME_WEEK_1STDAY, loc)));
    int result = 1;
    if (first && *first >= 1 && *first <= 7) {
        const int base = weekOneDay == 19971201 ? 2 : 1;
        // Counts on from the base day and wraps: base 2 with first 7 gives (1 + 6) % 7 + 1 = 1,
        // Sunday.
        result = (base - 1 + (*first - 1)) % 7 + 1;
    }
    freelocale(loc);
    return result;
}

}  // namespace quellarion::platform
