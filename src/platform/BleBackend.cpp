#include "platform/BleBackend.h"

#include "platform/Runtime.h"
#include "platform/linux/bluez/BluezBackend.h"
#include "platform/sim/SimulatedRadio.h"

namespace quellarion::platform {

std::shared_ptr<BleBackend> BleBackend::makeDefault(Runtime& rt) {
    if (rt.mode() == Runtime::Mode::Simulated) {
        return SimulatedRadio::create(rt.mainQueue());
    }
    // bluetoothd when the system bus offers it (asked once, briefly, here).
    if (BluezBackend::systemBusOffersBluez(std::chrono::milliseconds(500))) {
        auto backend = BluezBackend::create(rt.mainQueue(), {});
        rt.onShutdown([weak = std::weak_ptr<BluezBackend>(backend)] {
            if (auto b = weak.lock()) {
                b->stop();
            }
        });
        return backend;
    }
    // No Bluetooth stack: a radio with no devices that reports the platform
    // as unsupported, so that every caller takes its "not ready" path.
    return SimulatedRadio::create(rt.mainQueue(), BleManagerState::unsupported);
}

}  // namespace quellarion::platform
