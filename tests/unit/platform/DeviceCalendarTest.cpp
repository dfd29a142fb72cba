/*
 * Checks where a device calendar takes its time and zone from. The fake follows the runtime's
 * manual clock or a time set by hand, while the Linux calendar reads the system clock and the
 * process's TZ setting. The Linux test changes TZ through a scoped guard, as that setting is
 * shared by the whole process.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/Runtime.h"
#include "platform/linux/LinuxDeviceCalendar.h"
#include "platform/sim/FakeDeviceCalendar.h"
#include "support/ScopedRuntime.h"

namespace quellarion::platform {
namespace {

using namespace std::chrono;

TEST(DeviceCalendarTest, SimulatedRuntimeGetsTheFakeWhoseTimeFollowsTheManualClock) {
    testing::ScopedRuntime rt;
    auto calendar =
        std::dynamic_pointer_cast<FakeDeviceCalendar>(rt.runtime().layer<DeviceCalendar>());
    ASSERT_NE(calendar, nullptr);
    const auto start = calendar->now();
    EXPECT_EQ(start, sys_days(2026y / January / 6) + hours(15) + minutes(59));
    rt.advance(seconds(90));
    EXPECT_EQ(calendar->now(), start + seconds(90));
    calendar->setNow(start);
    EXPECT_EQ(calendar->now(), start);
}

TEST(DeviceCalendarTest, FakeLocalNowUsesTheOffsetOfThatMoment) {
    FakeDeviceCalendar calendar;
    // The offset has to be in place before the local time is set: 9:00 at two hours east is 7:00
    // UTC.
    calendar.setZoneOffset(hours(2));
    calendar.setLocalNow(sys_days(2026y / June / 1), hours(9));
    EXPECT_EQ(calendar.now(), sys_days(2026y / June / 1) + hours(7));
}

// Sets TZ for the life of the object and restores it afterwards.
class ScopedTZ {
  public:
    explicit ScopedTZ(const char* value) {
        // Copied into a string because setenv() may invalidate the pointer. An empty optional
        // means TZ was unset, which differs from set but empty.
        if (const char* old = std::getenv("TZ")) {
            m_old = old;
        }
        setenv("TZ", value, 1);
        tzset();
    }
    ~ScopedTZ() {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    std::optional<std::string> m_old;
};

TEST(DeviceCalendarTest, LinuxCalendarReadsTheProcessZone) {
    LinuxDeviceCalendar calendar;
    {
        ScopedTZ tz("UTC0");
        EXPECT_EQ(calendar.zoneOffset(calendar.now()), seconds(0));
    }
    {
        // POSIX zones count west as positive; the calendar reports east as positive.
        ScopedTZ tz("XST5");
        EXPECT_EQ(calendar.zoneOffset(sys_days(2026y / January / 6)), hours(-5));
        EXPECT_EQ(calendar.zoneIdentifier(), "XST5");
    }
    // Depends on the machine's settings, so only the range is checked.
    const int first = calendar.firstWeekday();
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 7);
    EXPECT_LT(abs(duration_cast<seconds>(calendar.now() - system_clock::now()).count()), 5);
}

}  // namespace
}  // namespace quellarion::platform
