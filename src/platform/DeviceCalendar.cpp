/*
 * Picks the calendar for a runtime: a simulated one gets a fake built on its clock, any other mode
 * the Linux one, which takes nothing from the runtime.
 */
#include "platform/DeviceCalendar.h"

#include "platform/Runtime.h"
#include "platform/linux/LinuxDeviceCalendar.h"
#include "platform/sim/FakeDeviceCalendar.h"

namespace quellarion::platform {

std::shared_ptr<DeviceCalendar> DeviceCalendar::makeDefault(Runtime& rt) {
    if (rt.mode() == Runtime::Mode::Simulated) {
        return std::make_shared<FakeDeviceCalendar>(rt.clockPtr());
    }
    return std::make_shared<LinuxDeviceCalendar>();
}

}  // namespace quellarion::platform
