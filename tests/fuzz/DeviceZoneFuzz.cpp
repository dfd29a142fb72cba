// The device zone comes from the environment (TZ) and travels to the robot as
// the state's "timeZoneName" and to the cloud in its JSON document. Any zone
// text must give an identifier and an offset, never a crash, and the state
// holding it must carry the identifier and render.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "model/state/SystemStateObject.h"
#include "platform/DeviceCalendar.h"
#include "platform/linux/LinuxDeviceCalendar.h"
#include "support/ScopedRuntime.h"

using namespace quellarion;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A NUL ends the variable; a path would have the C library read files of
    // the machine, which is not the zone text under test.
    if (text.find('\0') != std::string::npos || text.find('/') != std::string::npos ||
        (!text.empty() && text.front() == ':')) {
        return 0;
    }
    ::setenv("TZ", text.c_str(), 1);
    ::tzset();

    testing::ScopedRuntime rt;
    auto calendar = std::make_shared<platform::LinuxDeviceCalendar>();
    rt.runtime().setLayer<platform::DeviceCalendar>(calendar);
    const std::string zone = calendar->zoneIdentifier();
    (void)calendar->zoneOffset(calendar->now());
    const auto stateObject = SystemStateObject::fromDictionary(ValueMap{});
    auto& state = *stateObject;
    state.updateModel();
    if (!state.timeZoneName || *state.timeZoneName != zone) {
        __builtin_trap();
    }
    (void)Value(state.toDict()).json();
    (void)Value(state.toDict()).description();
    return 0;
}
