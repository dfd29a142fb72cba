#include "platform/BleBackend.h"

#include "platform/Runtime.h"
#include "platform/sim/SimulatedRadio.h"

namespace quellarion::platform {

std::shared_ptr<BleBackend> BleBackend::makeDefault(Runtime& rt) {
    if (rt.mode() == Runtime::Mode::Simulated) {
        return SimulatedRadio::create(rt.mainQueue());
    }
    // No Linux backend is chosen yet: a radio with no devices that reports the
    // platform as unsupported, so that every caller takes its "not ready" path.
    return SimulatedRadio::create(rt.mainQueue(), BleManagerState::unsupported);
}

}  // namespace quellarion::platform
